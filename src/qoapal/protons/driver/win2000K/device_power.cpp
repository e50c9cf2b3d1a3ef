// Power of tDevice: system set-power turned into a device set-power, and the power work items
// that take the device down to D3 and back up.
#include "qoapal/kernel/device.h"

namespace nQOAPAL000 {

namespace {

// Both power work items are queued with this routine. The context is the device's powerContext_,
// filled just before queueing, and its member pointer selects powerDownWorkItem or
// powerUpWorkItem.
void runPowerWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<tDevice::tPowerWorkContext*>(context);
    (work->device->*work->routine)();
}

}  // namespace

// Completion routines and callbacks run at raised IRQL: they record state or queue work only.
struct tDevicePnpAccess {
    // Runs once the lower drivers are done with the system IRP. On success the IRP is parked in
    // pendingSystemPowerIrp_ and a matching device set-power is requested; onDevicePowerCompleted
    // then finishes the parked IRP.
    static NTSTATUS onSystemPowerCompleted(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* device = static_cast<tDevice*>(context);
        if (!NT_SUCCESS(irp->IoStatus.Status)) {
            device->releaseRemoveLock(irp);
            return STATUS_SUCCESS;  // let it complete
        }
        // Stored before the request is made, because onDevicePowerCompleted may run before
        // PoRequestPowerIrp returns. It would then find null and leave the system IRP uncompleted.
        device->pendingSystemPowerIrp_ = irp;
        POWER_STATE wanted;
        // Working maps to D0 and any other system state to D3; D1 and D2 are not requested here.
        wanted.DeviceState = device->systemPowerState_ == tDevice::kPowerWorking ? PowerDeviceD0 : PowerDeviceD3;
        const NTSTATUS requested = PoRequestPowerIrp(device->stack_->physical, IRP_MN_SET_POWER, wanted,
                                                     onDevicePowerCompleted, device, nullptr);
        // STATUS_PENDING passes NT_SUCCESS, so this branch means that no device IRP was started
        // and no callback will come. The parked pointer is cleared and the system IRP completes
        // with the request's error.
        if (!NT_SUCCESS(requested)) {
            device->pendingSystemPowerIrp_ = nullptr;
            irp->IoStatus.Status = requested;
            device->releaseRemoveLock(irp);
            return STATUS_SUCCESS;
        }
        // Stops the completion here, so the system IRP stays with the driver until
        // onDevicePowerCompleted completes it.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    static VOID onDevicePowerCompleted(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus) {
        auto* device = static_cast<tDevice*>(context);
        // Taking the pointer and clearing it is one atomic step, so a parked IRP is completed at
        // most once.
        PIRP system = __atomic_exchange_n(&device->pendingSystemPowerIrp_, nullptr, __ATOMIC_SEQ_CST);
        if (system == nullptr) return;
        PoStartNextPowerIrp(system);
        device->completeAndRelease(system, ioStatus->Status);
    }

    static NTSTATUS onPowerUpCompleted(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* device = static_cast<tDevice*>(context);
        // Filled before queueing, since the work item may start at once on another processor.
        device->powerContext_ = {device, irp, tDevice::kPowerUpWork, &tDevice::powerUpWorkItem};
        IoMarkIrpPending(irp);
        IoQueueWorkItem(device->powerWorkItem_, runPowerWorkItem, DelayedWorkQueue, &device->powerContext_);
        // Holds the IRP back until powerUpWorkItem completes it.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

NTSTATUS tDevice::dispatchPower(tRequest& request) {
    if (request.stack->MinorFunction != IRP_MN_SET_POWER) {
        PoStartNextPowerIrp(request.irp);
        return passDownAndRelease(request);
    }
    return request.stack->Parameters.Power.Type == SystemPowerState ? dispatchSystemSetPower(request)
                                                                    : dispatchDeviceSetPower(request);
}

NTSTATUS tDevice::dispatchSystemSetPower(tRequest& request) noexcept {
    PIRP irp = request.irp;
    // Recorded before the IRP goes down, because onSystemPowerCompleted derives the device state
    // from it.
    systemPowerState_ = static_cast<uint32_t>(request.stack->Parameters.Power.State.SystemState);
    IoMarkIrpPending(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, tDevicePnpAccess::onSystemPowerCompleted, this, TRUE, TRUE, TRUE);
    PoCallDriver(stack_->lower, irp);
    return STATUS_PENDING;
}

NTSTATUS tDevice::dispatchDeviceSetPower(tRequest& request) noexcept {
    PIRP irp = request.irp;
    const auto wanted = static_cast<uint32_t>(request.stack->Parameters.Power.State.DeviceState);
    // Larger device states mean less power: D0 is 1 and D3 is 4. Going from D0 to D3 gives 4 > 1,
    // so the device is quiesced in a work item before the IRP is passed down.
    if (wanted > devicePowerState_) {
        powerContext_ = {this, irp, kPowerDownWork, &tDevice::powerDownWorkItem};
        IoMarkIrpPending(irp);
        IoQueueWorkItem(powerWorkItem_, runPowerWorkItem, DelayedWorkQueue, &powerContext_);
        return STATUS_PENDING;
    }
    if (wanted == devicePowerState_) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        PoStartNextPowerIrp(irp);
        return passDownAndRelease(request);
    }
    // Powering up runs the other way round: the lower drivers must restore power before this
    // driver touches the device, so the work waits for their completion.
    IoMarkIrpPending(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, tDevicePnpAccess::onPowerUpCompleted, this, TRUE, TRUE, TRUE);
    PoCallDriver(stack_->lower, irp);
    return STATUS_PENDING;
}

void tDevice::powerDownWorkItem() noexcept {
    PIRP irp = powerContext_.irp;
    tRequest request = tRequest::of(irp);
    // Read while the IRP is still held here; its stack location must not be used after
    // passDownAndRelease.
    const POWER_STATE wanted = request.stack->Parameters.Power.State;
    devicePowerState_ = static_cast<uint32_t>(wanted.DeviceState);
    PoSetPowerState(stack_->functional, DevicePowerState, wanted);
    nQOAPALS100::tStatus status;
    // The local status is not read afterwards: the IRP goes down with success whatever driveTo
    // reports.
    if (pnpState() != kPnpPoweredDown) driveTo(request, kPnpPoweredDown, kQuiescePower, false, status);
    irp->IoStatus.Status = STATUS_SUCCESS;
    PoStartNextPowerIrp(irp);
    passDownAndRelease(request);
}

// Picks up the IRP that onPowerUpCompleted held back. Both branches meet at the end, where the IRP
// is completed with the status the lower drivers left in it.
void tDevice::powerUpWorkItem() noexcept {
    PIRP irp = powerContext_.irp;
    tRequest request = tRequest::of(irp);
    nQOAPALS100::tStatus status;
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        // The bus could not power the device: it counts as gone and stays quiesced.
        setPresent(false);
        if (pnpState() != kPnpQuiesced) driveTo(request, kPnpQuiesced, kQuiescePower, false, status);
    } else {
        const POWER_STATE wanted = request.stack->Parameters.Power.State;
        devicePowerState_ = static_cast<uint32_t>(wanted.DeviceState);
        PoSetPowerState(stack_->functional, DevicePowerState, wanted);
        if (pnpState() != kPnpStarted) driveTo(request, kPnpStarted, kQuiescePower, false, status);
    }
    PoStartNextPowerIrp(irp);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Released last, because a removal waiting on the lock may proceed as soon as it is free.
    releaseRemoveLock(irp);
}

}  // namespace nQOAPAL000
