// The platform's PCI function: its description (identity, location, resources, BAR sizes, link
// state), read at start through the bus driver's standard bus interface, and its bus properties.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/kernel/device.h"
#include "qoapal/kernel/property.h"

namespace nQOAPAL000 {

inline constexpr uint32_t kMaxRanges = 6;
inline constexpr uint32_t kBarCount = 6;
// An encoding the driver does not handle (header type, capability link).
inline constexpr int32_t kUnhandledEncoding = -52018;

struct tPciRange {
    uint64_t start;
    uint64_t length;
    uint16_t flags;  // bit 1 shared
};

struct tBarPair {
    uint32_t found;     // the BAR as found
    uint32_t readBack;  // read back after writing all ones
};

struct tPCIDeviceInfo {
    uint32_t busKind;  // 1 for every device of this driver
    tDeviceStack stack;
    // Interrupt (translated), and the object while connected.
    uint8_t interruptLevel;
    uint32_t interruptVector;
    uint64_t interruptAffinity;
    PKINTERRUPT interruptObject;
    KSPIN_LOCK interruptSpinLock;
    BUS_INTERFACE_STANDARD busInterface;  // only in the copy acquireResources works on
    uint32_t listedInterruptLevel;
    uint16_t interruptFlags;  // bit 1 shared, bit 2 level-sensitive
    uint8_t portCount;
    tPciRange ports[kMaxRanges];
    uint8_t memoryCount;
    tPciRange memory[kMaxRanges];  // memory[0] is BAR0
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t subsystemVendorId;
    uint16_t subsystemId;
    uint8_t revision;
    uint8_t busNumber;
    uint8_t deviceNumber;
    uint8_t functionNumber;
    uint32_t messageVector;  // raw; 0 when the interrupt is not message-signalled
    tBarPair bars[kBarCount];
    uint8_t maxLinkSpeed;
    uint8_t linkSpeed;
    uint8_t maxLinkWidth;
    uint8_t linkWidth;  // negotiated
};

// Configuration space through the bus interface of a description.
void acquirePciBusInterface(tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept;
uint8_t readPciConfig8(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept;
uint16_t readPciConfig16(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept;
uint32_t readPciConfig32(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept;
// Writes 0x5A5A at offset 0 whatever it is given: its one use is the capability probe.
void writePciConfig16(const tPCIDeviceInfo& info, uint32_t offset, uint16_t value, nQOAPALS100::tStatus& status) noexcept;
void writePciConfig32(const tPCIDeviceInfo& info, uint32_t offset, uint32_t value, nQOAPALS100::tStatus& status) noexcept;

struct pciBARAccessor {
    // 6 for header type 0, 2 for type 1; another type records -52018 and gives 0.
    static uint8_t getBARCount(const tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept;
};

// Maps a physical range into kernel space, non-cached; the user unmaps it with MmUnmapIoSpace.
struct tPhysicalKVAMap {
    static void* map(uint64_t physicalAddress, uint64_t length, nQOAPALS100::tStatus& status) noexcept;
};

// What an interrupt is handed to; nothing of this system connects one.
class iInterruptHandler {
public:
    virtual ~iInterruptHandler() = default;
    virtual BOOLEAN onInterrupt(iInterruptHandler* self, class tPCIDevice* device) = 0;
};

struct tInterruptHandle {
    PKINTERRUPT interrupt;
    uint64_t reserved;
};

class tPCIDevice : public tDevice {
public:
    static constexpr uint32_t kBusPropertyCount = 14;

    tPCIDevice(const tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept;
    ~tPCIDevice() override;

    void acquireResources(tRequest& start, nQOAPALS100::tStatus& status) override;
    void releaseResources() override;
    void buildBusProperties() override;
    tProperty* const* getBusProperties() override;
    virtual NTSTATUS connectInterrupt(iInterruptHandler* handler, nQOAPALS100::tStatus& status);
    virtual void disconnectInterrupt();
    virtual tInterruptHandle* attachInterruptHandler(iInterruptHandler* handler, nQOAPALS100::tStatus& status);
    virtual void detachInterruptHandler(tInterruptHandle* handle);

    const tPCIDeviceInfo& info() const noexcept { return info_; }
    // The offset of the PCI Express capability, or 0 with -52006.
    static uint32_t findPciExpressCapability(const tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept;

protected:
    tPCIDeviceInfo info_;

private:
    void decodeResources(const tRequest& start) noexcept;
    void readLinkStatus(const tPCIDeviceInfo& access, nQOAPALS100::tStatus& status) noexcept;
    static BOOLEAN serviceInterrupt(PKINTERRUPT interrupt, PVOID context);

    tProperty busRecords_[kBusPropertyCount];
    tProperty* busList_[16];
    uint32_t busCount_ = 0;
    iInterruptHandler* handler_ = nullptr;
    tInterruptHandle interruptHandle_{};
};

}  // namespace nQOAPAL000
