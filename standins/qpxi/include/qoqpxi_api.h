// The C interface of the PXI chassis query library: opaque u64 handles (0 = none); calls that
// can fail report into the caller's status record, passed last.
#pragma once

#include <cstdint>

#include "qoerr/status.h"

#if defined(QOQPXI_BUILDING)
// C linkage keeps the function names unmangled, so they can be resolved by name at run time. The
// visibility attribute keeps them exported even when the library is built with hidden visibility.
#define QOQPXI_API extern "C" __attribute__((visibility("default")))
#else
#define QOQPXI_API extern "C"
#endif

namespace qoqpxi {

// PCI address of a device: {0, bus, device, function}.
struct PciAddress {
    // Not read by qoqpxi_openDeviceByAddr, so its value has no effect on the search.
    std::uint32_t reserved;
    std::uint32_t bus;
    std::uint32_t device;
    std::uint32_t function;
};
// The record crosses the library boundary by pointer, so both sides must agree on four 32-bit
// fields without padding.
static_assert(sizeof(PciAddress) == 16);

// The one argument that qoqpxi_openPXISession accepts.
inline constexpr std::uint32_t kSessionArgument = 1;
// Answered for chassis, slot and device handles; a session has no chassis number and reports an
// error.
inline constexpr std::uint32_t kAttributeChassisNumber = 0x1000;
// Answered for slot and device handles only.
inline constexpr std::uint32_t kAttributeSlotNumber = 0x2008;
// The three PCI attributes are answered for device handles only.
inline constexpr std::uint32_t kAttributePciBus = 0x3000;
inline constexpr std::uint32_t kAttributePciDevice = 0x3001;
inline constexpr std::uint32_t kAttributePciFunction = 0x3002;
// Kinds for qoqpxi_openContainingItem. A chassis can be reached from a slot or a device, a slot
// only from a device.
inline constexpr std::uint32_t kContainingChassis = 1;
inline constexpr std::uint32_t kContainingSlot = 2;
// Kinds for qoqpxi_getItemContainer. Each one goes with one kind of handle, and any other pairing
// fails: 0 needs a session, 0x1000 and 0x1001 a chassis, 0x2000 a slot.
inline constexpr std::uint32_t kContainerChassisOfSession = 0;
inline constexpr std::uint32_t kContainerSlotsOfChassis = 0x1000;
// Accepted for a chassis, but gives an empty container rather than an error.
inline constexpr std::uint32_t kContainerTriggerBridgesOfChassis = 0x1001;
inline constexpr std::uint32_t kContainerDevicesOfSlot = 0x2000;

using Handle = std::uint64_t;

}  // namespace qoqpxi

// The library's functions, in the order the binding resolves them.
using qoqpxi_openPXISession_t = qoqpxi::Handle (*)(std::uint32_t argument, qoerr::Status* status);
using qoqpxi_openChassisByNumber_t = qoqpxi::Handle (*)(qoqpxi::Handle session, std::uint32_t number, qoerr::Status* status);
using qoqpxi_openSlotByNumber_t = qoqpxi::Handle (*)(qoqpxi::Handle handle, std::uint32_t number, qoerr::Status* status);
using qoqpxi_openDeviceByAddr_t = qoqpxi::Handle (*)(qoqpxi::Handle session, const qoqpxi::PciAddress* address,
                                                     qoerr::Status* status);
using qoqpxi_openContainingItem_t = qoqpxi::Handle (*)(qoqpxi::Handle handle, std::uint32_t kind, qoerr::Status* status);
using qoqpxi_getU32Attribute_t = std::uint32_t (*)(qoqpxi::Handle handle, std::uint32_t attribute, qoerr::Status* status);
using qoqpxi_getStringAttribute_t = std::uint64_t (*)(qoqpxi::Handle handle, std::uint32_t attribute,
                                                      qoerr::Status* status);
using qoqpxi_getItemContainer_t = qoqpxi::Handle (*)(qoqpxi::Handle handle, std::uint32_t kind, qoerr::Status* status);
using qoqpxi_duplicateItemContainer_t = qoqpxi::Handle (*)(qoqpxi::Handle container, qoerr::Status* status);
using qoqpxi_ItemIterator_begin_t = std::uint64_t (*)(qoqpxi::Handle container, qoerr::Status* status);
using qoqpxi_ItemIterator_nextItem_t = qoqpxi::Handle (*)(qoqpxi::Handle container, std::uint64_t* position,
                                                          qoerr::Status* status);
using qoqpxi_ItemIterator_end_t = std::uint64_t (*)(qoqpxi::Handle container, qoerr::Status* status);
using qoqpxi_destroyItemContainer_t = void (*)(qoqpxi::Handle container);
using qoqpxi_duplicate_t = qoqpxi::Handle (*)(qoqpxi::Handle handle, qoerr::Status* status);
using qoqpxi_close_t = void (*)(qoqpxi::Handle handle);
using qoqpxi_waitForSessionInvalidation_t = std::uint32_t (*)(qoqpxi::Handle session, std::uint32_t timeout,
                                                              qoerr::Status* status);
using qoqpxi_cancelWaitForInvalidation_t = void (*)(qoqpxi::Handle session);
