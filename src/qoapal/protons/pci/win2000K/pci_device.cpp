/*
 * Runs the hardware side of a PCI function: it turns the start request's resource lists into
 * ranges and interrupt data, sizes the BARs, reads the link state, publishes the bus properties
 * and connects an interrupt. Everything meets in info_, which acquireResources fills and
 * releaseResources partly clears. Properties must be built after the resources are acquired,
 * because the link width decides which are listed. The interrupt is connected from the level,
 * vector and flags decoded at start, so that too comes afterwards.
 */
#include <cstring>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/debug_print.h"
#include "qoapal/kernel/pci_device.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/pci/win2000K/tPCIDevice";
constexpr uint16_t kShared = 1u << 1;
constexpr uint16_t kLevelSensitive = 1u << 2;
// A capability list that does not end within this many entries counts as none.
constexpr uint32_t kMaxCapabilities = 48;

using tDecodeRoutine = PRTL_CM_DECODE_MEM_IO_RESOURCE;

// The routine is looked up by name at run time, so the driver has no import that would keep it
// from loading on a system that lacks it. Null means it is not there.
tDecodeRoutine decodeRoutine() noexcept {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"RtlCmDecodeMemIoResource");
    return reinterpret_cast<tDecodeRoutine>(MmGetSystemRoutineAddress(&name));
}

uint16_t sharedFlag(const CM_PARTIAL_RESOURCE_DESCRIPTOR& d) noexcept {
    return d.ShareDisposition == CmResourceShareShared ? kShared : 0;
}

// Appends a range; what the description has no room for is left out with a trace line.
void append(tPciRange* ranges, uint8_t& count, const char* kind, uint64_t start, uint64_t length,
            uint16_t flags) noexcept {
    // The test comes before the store because count is also the next free index; at 6 the array is
    // full.
    if (count >= kMaxRanges) {
        qosdbg_printf("tPCIDevice: %s range at 0x%llX beyond the six kept, ignored", kind,
                      static_cast<unsigned long long>(start));
        return;
    }
    ranges[count++] = {start, length, flags};
}

}  // namespace

tPCIDevice::tPCIDevice(const tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept : tDevice(status), info_(info) {
    for (tProperty& record : busRecords_) record = {nullptr, kTypeUnsigned32, 0, nullptr};
    for (tProperty*& entry : busList_) entry = nullptr;
    // The copied description may carry another object's interrupt pointer and lock state, so both
    // start afresh here.
    info_.interruptObject = nullptr;
    KeInitializeSpinLock(&info_.interruptSpinLock);
    // The base constructor ran before info_ existed, so the stack is handed over only now, as the
    // address of this object's own copy.
    initialize(&info_.stack, status);
}

tPCIDevice::~tPCIDevice() { interruptHandle_ = {}; }

// Walks the raw and translated lists side by side, entry i of both describing the same resource.
// Ranges are taken from the raw entry, the values for connecting an interrupt from the translated
// one. It appends to what info_ already holds, so the counts must be zero beforehand, which
// releaseResources sees to. A missing or empty list changes nothing.
void tPCIDevice::decodeResources(const tRequest& start) noexcept {
    const auto& parameters = start.stack->Parameters.StartDevice;
    PCM_RESOURCE_LIST raw = parameters.AllocatedResources;
    PCM_RESOURCE_LIST translated = parameters.AllocatedResourcesTranslated;
    if (raw == nullptr || translated == nullptr || raw->Count == 0 || translated->Count == 0) return;
    const CM_PARTIAL_RESOURCE_LIST& rawList = raw->List[0].PartialResourceList;
    const CM_PARTIAL_RESOURCE_LIST& translatedList = translated->List[0].PartialResourceList;
    tDecodeRoutine decode = nullptr;
    bool decodeLooked = false;
    // The lists are longer than their declared one-element arrays.
    const CM_PARTIAL_RESOURCE_DESCRIPTOR* rawDescriptors = &rawList.PartialDescriptors[0];
    const CM_PARTIAL_RESOURCE_DESCRIPTOR* translatedDescriptors = &translatedList.PartialDescriptors[0];
    for (ULONG i = 0; i < rawList.Count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& r = rawDescriptors[i];
        // A shorter translated list gives null here; only the interrupt case depends on it.
        const CM_PARTIAL_RESOURCE_DESCRIPTOR* t = i < translatedList.Count ? &translatedDescriptors[i] : nullptr;
        switch (r.Type) {
            case CmResourceTypePort:
                append(info_.ports, info_.portCount, "port", static_cast<uint64_t>(r.u.Port.Start.QuadPart),
                       r.u.Port.Length, sharedFlag(r));
                break;
            case CmResourceTypeMemory:
                append(info_.memory, info_.memoryCount, "memory", static_cast<uint64_t>(r.u.Memory.Start.QuadPart),
                       r.u.Memory.Length, sharedFlag(r));
                break;
            case CmResourceTypeMemoryLarge: {
                // The flag separates "not looked up yet" from "looked up and absent", so the
                // lookup happens at most once per call.
                if (!decodeLooked) {
                    decode = decodeRoutine();
                    decodeLooked = true;
                }
                if (decode == nullptr) break;  // a system without the routine: skipped
                ULONGLONG startAddress = 0;
                // Large memory descriptors hold a scaled length whose unit depends on the flags;
                // the routine returns it in bytes.
                const ULONGLONG length = decode(const_cast<PCM_PARTIAL_RESOURCE_DESCRIPTOR>(&r), &startAddress);
                append(info_.memory, info_.memoryCount, "memory", startAddress, length, sharedFlag(r));
                break;
            }
            case CmResourceTypeInterrupt: {
                if (t == nullptr) break;
                if (r.ShareDisposition == CmResourceShareShared) info_.interruptFlags |= kShared;
                // Interrupts are level-sensitive unless marked latched. Flags are only added here,
                // so they must have been cleared since the previous start.
                if ((r.Flags & CM_RESOURCE_INTERRUPT_LATCHED) == 0) info_.interruptFlags |= kLevelSensitive;
                if (r.Flags & CM_RESOURCE_INTERRUPT_MESSAGE) {
                    info_.messageVector = r.u.MessageInterrupt.Raw.Vector;
                    info_.listedInterruptLevel = t->u.MessageInterrupt.Translated.Level;
                } else {
                    info_.listedInterruptLevel = r.u.Interrupt.Level;
                }
                // The translated message form has the same layout as the plain one, so level,
                // vector and affinity are read alike for both kinds. With several interrupt
                // entries the last one's values stay.
                info_.interruptLevel = static_cast<uint8_t>(t->u.Interrupt.Level & 0xFF);
                info_.interruptVector = t->u.Interrupt.Vector;
                info_.interruptAffinity = t->u.Interrupt.Affinity;
                break;
            }
            default:
                break;
        }
    }
}

// Follows the capability list first and falls back on a probe when that does not yield the PCI
// Express entry. The result is a configuration space offset, to which callers add register
// offsets.
uint32_t tPCIDevice::findPciExpressCapability(const tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept {
    const uint16_t statusRegister = readPciConfig16(info, 0x06, status);
    if (status.isFatal()) return 0;
    // Bit 4 of the status register says that a capability list exists; without it the pointer at
    // 0x34 has no meaning.
    if (statusRegister & (1u << 4)) {
        uint32_t pointer = readPciConfig8(info, 0x34, status) & 0xFCu;
        // The count bounds the walk, so a list that links back to itself cannot loop forever.
        for (uint32_t walked = 0; pointer != 0 && walked < kMaxCapabilities && status.isNotFatal(); ++walked) {
            const uint16_t entry = readPciConfig16(info, pointer, status);
            if (status.isFatal()) return 0;
            // The low byte is the capability's ID, the high byte the next offset. At 0x40, 0x5005
            // leads on to 0x50, while 0x5010 matches ID 0x10 and returns 0x40.
            if ((entry & 0xFF) == 0x10) return pointer;
            pointer = (entry >> 8) & 0xFCu;
        }
    }
    if (status.isFatal()) return 0;
    // No list, or none that names it: the probe.
    writePciConfig16(info, 0, 0x5A5A, status);
    // The product is cut to eight bits: 0x14 gives 0x50, and 0x50 gives 0x140 and so 0x40. Results
    // below 0x40 lie in the standard header and are refused.
    const uint32_t candidate = static_cast<uint8_t>(readPciConfig8(info, 0x0F, status) * 4u);
    if (status.isNotFatal() && candidate >= 0x40 && readPciConfig8(info, candidate, status) == 0x10 &&
        status.isNotFatal()) {
        return candidate;
    }
    recordFailure(status, nQOAPALS100::tStatus::kResourceNotFound, kSource, __LINE__);
    return 0;
}

// Reads through access, which holds the bus interface, but stores into info_. When the capability
// is not found the link fields keep their values.
void tPCIDevice::readLinkStatus(const tPCIDeviceInfo& access, nQOAPALS100::tStatus& status) noexcept {
    nQOAPALS100::tStatus search;  // a device without the capability records nothing
    const uint32_t capability = findPciExpressCapability(access, search);
    if (search.isFatal() || capability == 0) return;
    const uint16_t capabilities = readPciConfig16(access, capability + 12, status);
    const uint16_t linkStatus = readPciConfig16(access, capability + 18, status);
    // Both registers are read before anything is stored, so a failed read never leaves half of the
    // link state updated.
    if (status.isFatal()) return;
    info_.maxLinkSpeed = static_cast<uint8_t>(capabilities & 0xF);
    // Speed is bits 0 to 3, width bits 4 to 9: 0x0103 means speed code 3 and 16 lanes. In a link
    // status of 0x1042 the mask drops bit 12, leaving speed code 2 and 4 lanes.
    info_.maxLinkWidth = static_cast<uint8_t>((capabilities >> 4) & 0x3F);
    info_.linkSpeed = static_cast<uint8_t>(linkStatus & 0xF);
    info_.linkWidth = static_cast<uint8_t>((linkStatus >> 4) & 0x3F);
}

// Decodes the resource lists, then borrows the bus interface for BAR sizing and the link state and
// gives it back. If the interface cannot be had, the BAR count is 0 and bars stays as it was, but
// the decoded ranges remain.
void tPCIDevice::acquireResources(tRequest& start, nQOAPALS100::tStatus& status) {
    if (status.isFatal()) return;
    decodeResources(start);
    // Configuration space needs only the bus and the lower device; the stack's remove lock is live
    // (a request of the previous start may still release it), so it is not copied.
    tPCIDeviceInfo access{};
    access.busKind = info_.busKind;
    access.stack.physical = info_.stack.physical;
    access.stack.functional = info_.stack.functional;
    access.stack.lower = info_.stack.lower;
    // The copy starts zeroed, so its InterfaceReference is null and a real query is sent.
    acquirePciBusInterface(access, status);
    const uint8_t count = pciBARAccessor::getBARCount(access, status);
    for (uint32_t i = 0; i < count; ++i) {
        tBarPair pair{0, 0};
        // After a failure the remaining BARs are stored as zero pairs and no longer touched.
        if (status.isNotFatal()) {
            const uint32_t offset = 0x10 + 4 * i;
            const uint32_t found = readPciConfig32(access, offset, status);
            // Address bits the device does not implement read back as 0, which reveals the size: a
            // 32-bit memory BAR reading back 0xFF000000, flag bits cleared, spans 0x01000000
            // bytes, or 16 MB.
            writePciConfig32(access, offset, 0xFFFFFFFF, status);
            const uint32_t readBack = readPciConfig32(access, offset, status);
            // The restore needs a status of its own: if the read-back had failed, a write using
            // the fatal status would be skipped and the BAR would keep all ones. The merge then
            // reports a failed restore.
            nQOAPALS100::tStatus restore;
            writePciConfig32(access, offset, found, restore);
            status.merge(restore);
            if (status.isNotFatal()) pair = {found, readBack};
        }
        info_.bars[i] = pair;
    }
    readLinkStatus(access, status);
    // This pays back the reference taken above, after the last configuration access. The pointer
    // is still null when the query delivered no interface.
    if (access.busKind == 1 && access.busInterface.InterfaceDereference != nullptr) {
        access.busInterface.InterfaceDereference(access.busInterface.Context);
    }
}

// Resets what the next start decodes again. Zero counts make append begin at index 0, and zero
// flags matter because decoding only adds bits. Identity and link fields keep their values, and a
// connected interrupt is not disconnected here.
void tPCIDevice::releaseResources() {
    info_.interruptLevel = 0;
    info_.interruptVector = 0;
    info_.interruptAffinity = 0;
    info_.listedInterruptLevel = 0;
    info_.interruptFlags = 0;
    info_.portCount = 0;
    info_.memoryCount = 0;
    std::memset(info_.ports, 0, sizeof info_.ports);
    std::memset(info_.memory, 0, sizeof info_.memory);
    std::memset(info_.bars, 0, sizeof info_.bars);
}

void tPCIDevice::buildBusProperties() {
    busCount_ = 0;
    for (tProperty*& entry : busList_) entry = nullptr;
    // A negotiated width of 0 is taken as conventional PCI: ten properties are listed then, and
    // fourteen otherwise.
    const bool express = info_.linkWidth != 0;
    const struct {
        const char* name;
        uint32_t value;
        bool used;
    } values[kBusPropertyCount] = {
        {"busType", 0x20706369, true},
        {"busSubType", express ? 0x70636965u : 0x20706369u, true},
        {"pciBusNumber", info_.busNumber, true},
        {"pciDeviceNumber", info_.deviceNumber, true},
        {"pciFunctionNumber", info_.functionNumber, true},
        {"pciVendorID", info_.vendorId, true},
        {"pciDeviceID", info_.deviceId, true},
        {"pciSubsystemVendorID", info_.subsystemVendorId, true},
        {"pciSubsystemID", info_.subsystemId, true},
        {"pciRevision", info_.revision, true},
        {"pcieMaxLinkWidth", info_.maxLinkWidth, express},
        {"pcieLinkWidth", info_.linkWidth, express},
        {"pcieMaxTransferRate", info_.maxLinkSpeed, express},
        {"pcieTransferRate", info_.linkSpeed, express},
    };
    for (uint32_t i = 0; i < kBusPropertyCount; ++i) {
        busRecords_[i] = {values[i].name, kTypeUnsigned32, values[i].value, nullptr};
        // All records are filled, but only used ones enter the list, without gaps. At most 14 of
        // the 16 slots are taken, so a null pointer always ends it.
        if (values[i].used) busList_[busCount_++] = &busRecords_[i];
    }
}

// Before the first build the list is empty, since the constructor nulls every slot. The pointers
// lead into this object, so the list must not outlive the device.
tProperty* const* tPCIDevice::getBusProperties() { return busList_; }

// Runs at the device's interrupt level with the `this` pointer that connectInterrupt registered.
// FALSE tells the kernel that the interrupt was not this device's, so others sharing the line can
// be asked.
BOOLEAN tPCIDevice::serviceInterrupt(PKINTERRUPT, PVOID context) {
    auto* device = static_cast<tPCIDevice*>(context);
    iInterruptHandler* handler = device->handler_;
    return handler != nullptr ? handler->onInterrupt(handler, device) : FALSE;
}

NTSTATUS tPCIDevice::connectInterrupt(iInterruptHandler* handler, nQOAPALS100::tStatus& status) {
    // The handler is stored before connecting, because an interrupt can arrive before
    // IoConnectInterruptEx returns.
    handler_ = handler;
    info_.interruptObject = nullptr;
    KeInitializeSpinLock(&info_.interruptSpinLock);
    IO_CONNECT_INTERRUPT_PARAMETERS parameters{};
    parameters.Version = CONNECT_FULLY_SPECIFIED;
    auto& full = parameters.FullySpecified;
    full.PhysicalDeviceObject = info_.stack.physical;
    full.InterruptObject = &info_.interruptObject;
    full.ServiceRoutine = serviceInterrupt;
    full.ServiceContext = this;
    full.SpinLock = &info_.interruptSpinLock;
    // Both levels are equal because the spin lock serves this one interrupt only.
    full.SynchronizeIrql = info_.interruptLevel;
    full.Irql = info_.interruptLevel;
    full.FloatingSave = FALSE;
    full.ShareVector = (info_.interruptFlags & kShared) != 0;
    full.Vector = info_.interruptVector;
    full.InterruptMode = (info_.interruptFlags & kLevelSensitive) != 0 ? LevelSensitive : Latched;
    full.ProcessorEnableMask = static_cast<KAFFINITY>(info_.interruptAffinity);
    const NTSTATUS result = IoConnectInterruptEx(&parameters);
    // handler_ doubles as the mark of a live connection, so a failure must clear it; otherwise
    // disconnectInterrupt would pass a null interrupt object to the kernel.
    if (!NT_SUCCESS(result)) {
        recordFailure(status, nQOAPALS100::tStatus::kOsFault, kSource, __LINE__);
        info_.interruptObject = nullptr;
        handler_ = nullptr;
    }
    return result;
}

void tPCIDevice::disconnectInterrupt() {
    // Without a connection this does nothing, so it may be called repeatedly.
    if (handler_ == nullptr) return;
    IO_DISCONNECT_INTERRUPT_PARAMETERS parameters{};
    parameters.Version = CONNECT_FULLY_SPECIFIED;
    parameters.ConnectionContext.InterruptObject = info_.interruptObject;
    // The service routine can still run until this call returns, so handler_ is cleared only
    // afterwards.
    IoDisconnectInterruptEx(&parameters);
    info_.interruptObject = nullptr;
    handler_ = nullptr;
}

tInterruptHandle* tPCIDevice::attachInterruptHandler(iInterruptHandler* handler, nQOAPALS100::tStatus& status) {
    if (status.isFatal()) return nullptr;
    if (handler == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return nullptr;
    }
    if (!NT_SUCCESS(connectInterrupt(handler, status))) {
        disconnectInterrupt();
        return nullptr;
    }
    // The device holds a single handle inside itself: the returned pointer is valid as long as the
    // device, and the caller must not free it.
    interruptHandle_ = {info_.interruptObject, 0};
    return &interruptHandle_;
}

// Disconnects the device's one interrupt whichever handle is passed, null included; the handle
// only has its pointer cleared.
void tPCIDevice::detachInterruptHandler(tInterruptHandle* handle) {
    disconnectInterrupt();
    if (handle != nullptr) handle->interrupt = nullptr;
}

}  // namespace nQOAPAL000
