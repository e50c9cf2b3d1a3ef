// The dispatch routines that hand every IRP to the device object's tDevice.
#include "qoapal/kernel/device.h"

namespace nQOAPAL000 {

namespace {

// Held for the request while a slot runs; a device being removed refuses new requests.
class tRemoveLockHold {
public:
    // The IRP pointer serves as the lock's tag, so the release must pass the same pointer. It is
    // not dereferenced there, which lets the destructor run after the IRP has been completed.
    tRemoveLockHold(tDevice* device, PIRP irp) noexcept : lock_(&device->stack()->removeLock), irp_(irp) {
        status_ = IoAcquireRemoveLock(lock_, irp_);
    }
    ~tRemoveLockHold() {
        // A refused acquire took nothing, so nothing is given back.
        if (NT_SUCCESS(status_)) IoReleaseRemoveLock(lock_, irp_);
    }
    tRemoveLockHold(const tRemoveLockHold&) = delete;
    tRemoveLockHold& operator=(const tRemoveLockHold&) = delete;
    bool held() const noexcept { return NT_SUCCESS(status_); }
    NTSTATUS refuse() const noexcept { return tDevice::complete(irp_, status_, 0); }

private:
    PIO_REMOVE_LOCK lock_;
    PIRP irp_;
    NTSTATUS status_;
};

// The slot runs under the remove lock, held here for its whole run.
template <class Slot>
NTSTATUS underRemoveLock(PDEVICE_OBJECT device, PIRP irp, Slot slot) {
    // The hold lives until the slot has returned. A request left pending is no longer covered by
    // it; one queued through queuePendingOperation is covered by the active count, which drain
    // waits for.
    const tRemoveLockHold hold(deviceOf(device), irp);
    if (!hold.held()) return hold.refuse();
    tRequest request = tRequest::of(irp);
    return slot(*deviceOf(device), request);
}

// PnP and power: the slot releases the remove lock itself, on every path.
template <class Slot>
NTSTATUS handingOverRemoveLock(PDEVICE_OBJECT device, PIRP irp, Slot slot) {
    tDevice* target = deviceOf(device);
    const NTSTATUS acquired = IoAcquireRemoveLock(&target->stack()->removeLock, irp);
    if (!NT_SUCCESS(acquired)) {
        // The power manager may hold back the next power IRP until this call, which must come
        // before the current one is completed.
        if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER) PoStartNextPowerIrp(irp);
        return tDevice::complete(irp, acquired, 0);
    }
    // From here the slot owns the lock, because a start is finished by a work item long after this
    // function has returned, and a removal must release the lock and wait in one step.
    tRequest request = tRequest::of(irp);
    return slot(*target, request);
}

NTSTATUS onCreate(PDEVICE_OBJECT device, PIRP irp) {
    return underRemoveLock(device, irp, [](tDevice& target, tRequest& request) { return target.dispatchCreate(request); });
}

NTSTATUS onCleanup(PDEVICE_OBJECT device, PIRP irp) {
    // Cleanup comes when the last handle is closed, close when the last reference to the file
    // object has gone. Cancelling the session's operations here lets their requests finish, so the
    // close can follow.
    return underRemoveLock(device, irp,
                           [](tDevice& target, tRequest& request) { return target.dispatchCleanup(request); });
}

NTSTATUS onClose(PDEVICE_OBJECT device, PIRP irp) {
    return underRemoveLock(device, irp, [](tDevice& target, tRequest& request) { return target.dispatchClose(request); });
}

NTSTATUS onRead(PDEVICE_OBJECT device, PIRP irp) {
    return underRemoveLock(device, irp, [irp](tDevice& target, tRequest& request) {
        // UserBuffer is passed on as a plain number, not dereferenced here; dispatchRead puts it
        // into a tUserBuffer.
        return target.dispatchRead(request, reinterpret_cast<uint64_t>(irp->UserBuffer),
                                   request.stack->Parameters.Read.Length);
    });
}

NTSTATUS onWrite(PDEVICE_OBJECT device, PIRP irp) {
    return underRemoveLock(device, irp, [irp](tDevice& target, tRequest& request) {
        return target.dispatchWrite(request, reinterpret_cast<uint64_t>(irp->UserBuffer),
                                    request.stack->Parameters.Write.Length);
    });
}

NTSTATUS onDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    return underRemoveLock(device, irp, [irp](tDevice& target, tRequest& request) {
        const auto& parameters = request.stack->Parameters.DeviceIoControl;
        // The method is the low two bits of the control code, and only 0 is buffered. A code
        // ending in binary 11 is METHOD_NEITHER, for which the I/O manager supplies no system
        // buffer.
        if (METHOD_FROM_CTL_CODE(parameters.IoControlCode) != METHOD_BUFFERED) {
            return tDevice::complete(irp, STATUS_NOT_SUPPORTED, 0);
        }
        void* buffer = irp->AssociatedIrp.SystemBuffer;
        // Input and output are the same memory, so a handler must take what it needs from the
        // input before it writes any output.
        return target.dispatchDeviceControl(request, parameters.IoControlCode, buffer, parameters.InputBufferLength,
                                            buffer, parameters.OutputBufferLength);
    });
}

NTSTATUS onPnp(PDEVICE_OBJECT device, PIRP irp) {
    return handingOverRemoveLock(device, irp,
                                 [](tDevice& target, tRequest& request) { return target.dispatchPnp(request); });
}

NTSTATUS onPower(PDEVICE_OBJECT device, PIRP irp) {
    return handingOverRemoveLock(device, irp,
                                 [](tDevice& target, tRequest& request) { return target.dispatchPower(request); });
}

}  // namespace

// The device extension must begin with the tDevice pointer, and the pointer must be set before the
// first IRP arrives.
tDevice* deviceOf(PDEVICE_OBJECT device) noexcept { return *static_cast<tDevice**>(device->DeviceExtension); }

void installDispatchRoutines(PDRIVER_OBJECT driver) noexcept {
    driver->MajorFunction[IRP_MJ_CREATE] = onCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = onCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = onClose;
    driver->MajorFunction[IRP_MJ_READ] = onRead;
    driver->MajorFunction[IRP_MJ_WRITE] = onWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = onDeviceControl;
    // Both kinds of device control share one routine; dispatchDeviceControl tells them apart by
    // the major function.
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = onDeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = onPnp;
    driver->MajorFunction[IRP_MJ_POWER] = onPower;
}

}  // namespace nQOAPAL000
