// Configuration space through the PCI bus driver's standard bus interface, and BAR counting.
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/pci_device.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/pci/pciconfig";

// Moves width bytes; a different count records -52005.
bool access(const tPCIDeviceInfo& info, bool write, uint32_t offset, void* buffer, ULONG width,
            nQOAPALS100::tStatus& status) noexcept {
    // Nothing reaches the bus once status is fatal, so a sequence of accesses can be written
    // without a test after each one.
    if (status.isFatal()) return false;
    const BUS_INTERFACE_STANDARD& bus = info.busInterface;
    PGET_SET_DEVICE_DATA routine = write ? bus.SetBusData : bus.GetBusData;
    // A missing routine counts as zero bytes moved, which never equals a width of 1, 2 or 4 and so
    // is recorded as a failure.
    const ULONG moved = routine != nullptr ? routine(bus.Context, PCI_WHICHSPACE_CONFIG, buffer, offset, width) : 0;
    if (moved != width) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return false;
    }
    return true;
}

template <typename T>
T read(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept {
    T value = 0;
    // The 0 returned on failure looks like a register that holds 0; only status tells them apart.
    if (!access(info, false, offset, &value, sizeof value, status)) return 0;
    return value;
}

}  // namespace

// Fills info.busInterface by sending a query-interface request to the lower device and waiting for
// it. The caller owes one InterfaceDereference for each successful call. It can block, so it needs
// a thread context at PASSIVE_LEVEL.
void acquirePciBusInterface(tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    // An interface already held is not queried again; it only gains a reference.
    if (info.busInterface.InterfaceReference != nullptr) {
        info.busInterface.InterfaceReference(info.busInterface.Context);
        return;
    }
    KEVENT done;
    KeInitializeEvent(&done, SynchronizationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, info.stack.lower, nullptr, 0, nullptr, &done, &ioStatus);
    if (irp == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        return;
    }
    // Without a stack location left for the lower driver, IoCallDriver could not pass the request
    // on.
    if (irp->CurrentLocation <= 1) {
        IoFreeIrp(irp);
        recordFailure(status, nQOAPALS100::tStatus::kOsFault, kSource, __LINE__);
        return;
    }
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &GUID_BUS_INTERFACE_STANDARD;
    next->Parameters.QueryInterface.Size = sizeof(BUS_INTERFACE_STANDARD);
    next->Parameters.QueryInterface.Version = 1;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&info.busInterface);
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    // PnP requests start out as not supported, so a request that no driver below handles comes
    // back as a failure and not as an apparent success.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    NTSTATUS result = IoCallDriver(info.stack.lower, irp);
    // The event and ioStatus live on this stack, so the function must not return before
    // completion. The I/O manager frees the request itself when it completes.
    if (result == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        result = ioStatus.Status;
    }
    if (!NT_SUCCESS(result)) recordFailure(status, nQOAPALS100::tStatus::kOsFault, kSource, __LINE__);
}

uint8_t readPciConfig8(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept {
    return read<uint8_t>(info, offset, status);
}

uint16_t readPciConfig16(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept {
    return read<uint16_t>(info, offset, status);
}

uint32_t readPciConfig32(const tPCIDeviceInfo& info, uint32_t offset, nQOAPALS100::tStatus& status) noexcept {
    return read<uint32_t>(info, offset, status);
}

void writePciConfig16(const tPCIDeviceInfo& info, uint32_t, uint16_t, nQOAPALS100::tStatus& status) noexcept {
    uint16_t probe = 0x5A5A;
    // The two-byte write goes through the same check as the others, so a short write is recorded
    // in status.
    access(info, true, 0, &probe, sizeof probe, status);
}

void writePciConfig32(const tPCIDeviceInfo& info, uint32_t offset, uint32_t value, nQOAPALS100::tStatus& status) noexcept {
    access(info, true, offset, &value, sizeof value, status);
}

uint8_t pciBARAccessor::getBARCount(const tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept {
    const uint8_t headerType = readPciConfig8(info, 0x0E, status);
    if (status.isFatal()) return 0;
    // The mask drops bit 7, the multi-function flag: 0x80 counts as type 0 and gives 6, 0x81 as
    // type 1 and gives 2.
    switch (headerType & 0x7) {
        case 0: return 6;
        case 1: return 2;
        default:
            recordFailure(status, kUnhandledEncoding, kSource, __LINE__);
            return 0;
    }
}

// Gives null both when status was already fatal and when the mapping fails; only the second
// records kMemoryFull. The later unmap needs the same length again, so the caller keeps it.
void* tPhysicalKVAMap::map(uint64_t physicalAddress, uint64_t length, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return nullptr;
    PHYSICAL_ADDRESS address;
    address.QuadPart = static_cast<LONGLONG>(physicalAddress);
    void* mapped = MmMapIoSpace(address, static_cast<SIZE_T>(length), MmNonCached);
    if (mapped == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, "qoapal/protons/memory/tPhysicalKVAMap", __LINE__);
    }
    return mapped;
}

}  // namespace nQOAPAL000
