// Plug and play of tDevice: the state machine, the minor functions, the start work item, the
// publication of the property lists and the device interfaces.
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/device.h"
#include "qoapal/kernel/status_conversion.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/driver/win2000K/tDevicePnp";

NTSTATUS signalLocalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Stops the completion here, so the IRP belongs to forwardAndWait's caller again, which has to
    // complete it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void runStartWorkItem(PDEVICE_OBJECT functional, PVOID context) {
    deviceOf(functional)->startWorkItem(static_cast<PIRP>(context));
}

// Runs at completion: no more than queueing the start work item.
NTSTATUS onStartCompleted(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    // A completion routine may run at DISPATCH_LEVEL, while starting the device opens registry
    // keys and needs PASSIVE_LEVEL. The returned status keeps the IRP alive until the work item
    // completes it.
    static_cast<tDevice*>(context)->queueStart(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

void tDevice::queueStart(PIRP irp) noexcept {
    IoQueueWorkItem(startWorkItem_, runStartWorkItem, DelayedWorkQueue, irp);
}

void tDevice::releaseRemoveLock(PIRP irp) noexcept { IoReleaseRemoveLock(&stack_->removeLock, irp); }

NTSTATUS tDevice::passDownAndRelease(tRequest& request) noexcept {
    PIRP irp = request.irp;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS result = IoCallDriver(stack_->lower, irp);
    // After IoCallDriver the IRP may be gone; its address is used only as the lock's tag. Holding
    // the lock across the call keeps a removal from going ahead meanwhile.
    IoReleaseRemoveLock(&stack_->removeLock, irp);
    return result;
}

NTSTATUS tDevice::completeAndRelease(PIRP irp, NTSTATUS status) noexcept {
    // Information is left as it stands, unlike in complete(), because PnP requests can carry a
    // lower driver's result in it.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    IoReleaseRemoveLock(&stack_->removeLock, irp);
    return status;
}

NTSTATUS tDevice::forwardAndWait(PIRP irp) noexcept {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, signalLocalEvent, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(stack_->lower, irp) == STATUS_PENDING) {
        // The event lies on this stack, so the wait is in kernel mode, which keeps the stack
        // resident, and has no limit. Without STATUS_PENDING the completion routine has already
        // run.
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

// Walks the state machine one step at a time until the target is reached, recording a state only
// after its step is done. Started to removed goes through quiesce, drain and stop, then
// setStopped; powered down to started goes through powerUp and resume. A failed start, a refused
// quiesce or a removed device ends the walk with false, and the state stays at the last step
// completed.
bool tDevice::driveTo(tRequest& request, uint32_t target, uint32_t reason, bool refuseIfOpen,
                      nQOAPALS100::tStatus& status) noexcept {
    for (;;) {
        const uint32_t state = pnpState();
        if (state == target) return true;
        switch (state) {
            case kPnpStopped:
                if (target == kPnpRemoved) {
                    setStopped(request);
                    setPnpState(kPnpRemoved);
                } else {
                    start(request, status);
                    if (status.isFatal()) return false;
                    setPnpState(kPnpStarted);
                }
                break;
            case kPnpStarted:
                // This is the only step that uses reason and refuseIfOpen; from another state they
                // matter only if the walk passes through started.
                if (!quiesce(request, reason, refuseIfOpen)) return false;
                setPnpState(kPnpQuiesced);
                break;
            case kPnpQuiesced:
                if (target == kPnpStopped || target == kPnpRemoved) {
                    // The hardware is stopped only after every counted operation has ended. The
                    // quiesce that led to this state keeps beginOperation from admitting new ones.
                    drain(status);
                    stop(request);
                    setPnpState(kPnpStopped);
                } else if (target == kPnpStarted) {
                    resume(request);
                    setPnpState(kPnpStarted);
                } else {
                    // Only powered down is left as a target, since a target equal to the current
                    // state returned at the top.
                    drain(status);
                    powerDown(request);
                    setPnpState(kPnpPoweredDown);
                }
                break;
            case kPnpPoweredDown:
                powerUp(request);
                setPnpState(kPnpQuiesced);
                break;
            default:
                return false;  // removed: no further transition
        }
    }
}

NTSTATUS tDevice::setInterfaceState(bool enable) noexcept {
    NTSTATUS result = STATUS_SUCCESS;
    tInterface* const* interfaces = getInterfaces();
    for (; interfaces != nullptr && *interfaces != nullptr; ++interfaces) {
        UNICODE_STRING& link = (*interfaces)->symbolicLink();
        if (link.Buffer == nullptr) continue;  // never registered
        const NTSTATUS answer = IoSetDeviceInterfaceState(&link, enable ? TRUE : FALSE);
        // The walk goes on after a failure so that the other interfaces are still switched; the
        // last failure is the one returned.
        if (!NT_SUCCESS(answer)) result = answer;
    }
    return result;
}

void tDevice::registerInterfaces(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    tInterface* const* interfaces = getInterfaces();
    if (interfaces == nullptr) return;
    for (uint32_t index = 0; interfaces[index] != nullptr; ++index) {
        tInterface& entry = *interfaces[index];
        // The index becomes the reference string before registration, because the system appends
        // that string to the link name and findInterface later looks for it in the file name. The
        // order of getInterfaces must therefore not change while the device exists.
        entry.setReferenceIndex(index);
        UNICODE_STRING reference = entry.referenceString();
        const GUID guid = entry.classGuid();
        const NTSTATUS registered = IoRegisterDeviceInterface(stack_->physical, &guid, &reference, &entry.symbolicLink());
        if (!NT_SUCCESS(registered)) {
            setStatusFromNtStatus(registered, status, kSource, __LINE__);
            continue;  // every interface is registered, also after one failed
        }
        if (entry.properties() == nullptr) continue;
        HANDLE key = nullptr;
        if (!NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(&entry.symbolicLink(), KEY_ALL_ACCESS, &key))) {
            recordFailure(status, nQOAPALS100::tStatus::kOsFault, kSource, __LINE__);
            continue;
        }
        tWinRegistryKey::writeProperties(key, u"Properties", entry.properties(), status);
        ZwClose(key);
    }
}

// Does nothing when the status is already fatal, which lets startWorkItem call it straight after
// driveTo.
void tDevice::publishProperties(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    HANDLE key = nullptr;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(stack_->physical, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &key))) {
        recordFailure(status, nQOAPALS100::tStatus::kOsFault, kSource, __LINE__);
        return;
    }
    if (tProperty* const* device = getProperties()) {
        tWinRegistryKey::writeProperties(key, u"DeviceProperties", device, status);
    }
    if (tProperty* const* bus = getBusProperties()) {
        tWinRegistryKey::writeProperties(key, u"BusProperties", bus, status);
    }
    ZwClose(key);
}

void tDevice::startWorkItem(PIRP irp) noexcept {
    tRequest request = tRequest::of(irp);
    // The completion routine is also called for a failed start, so the lower drivers' result is
    // checked here.
    NTSTATUS result = irp->IoStatus.Status;
    // The lower drivers failed the start: their status stands and nothing starts.
    if (NT_SUCCESS(result)) {
        nQOAPALS100::tStatus status;
        acquireResources(request, status);
        buildBusProperties();
        if (status.isFatal()) {
            result = statusToNtStatus(status.code);
        } else {
            POWER_STATE d0;
            d0.DeviceState = PowerDeviceD0;
            // Reports full power to the power manager before start() runs, and devicePowerState_
            // keeps the driver's own record in step.
            PoSetPowerState(stack_->functional, DevicePowerState, d0);
            devicePowerState_ = kDeviceD0;
            driveTo(request, kPnpStarted, kQuiesceStop, false, status);
            publishProperties(status);
            result = statusToNtStatus(status.code);
            // Interfaces are enabled last, so a client that reacts to their arrival finds a
            // started device. The answer replaces a mere warning from the start, and failing to
            // enable them fails the request.
            if (status.isNotFatal()) result = setInterfaceState(true);
        }
    }
    // Gives back the remove lock taken for this IRP when it was dispatched.
    completeAndRelease(irp, result);
}

NTSTATUS tDevice::dispatchPnp(tRequest& request) {
    PIRP irp = request.irp;
    nQOAPALS100::tStatus status;
    switch (request.stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
            // Marked before the IRP goes down, because STATUS_PENDING is returned whatever the
            // lower driver answers. The work item may complete the IRP before IoCallDriver
            // returns, so it is not touched after that call.
            IoMarkIrpPending(irp);
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, onStartCompleted, this, TRUE, TRUE, TRUE);
            IoCallDriver(stack_->lower, irp);
            return STATUS_PENDING;

        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE: {
            const bool removal = request.stack->MinorFunction == IRP_MN_QUERY_REMOVE_DEVICE;
            const uint32_t state = pnpState();
            // A stopped device is ready for removal as it is; driving it to quiesced would lead
            // through start() first.
            const bool already = removal ? state == kPnpStopped || state == kPnpQuiesced : state == kPnpQuiesced;
            // With a file open, quiesce refuses and the query fails while the device keeps
            // running. For a removal, new operations then fail; for a stop, they wait until the
            // device resumes.
            if (!already && !driveTo(request, kPnpQuiesced, removal ? kQuiesceSurpriseRemove : kQuiesceStop, true, status)) {
                return completeAndRelease(irp, STATUS_DEVICE_NOT_READY);
            }
            irp->IoStatus.Status = STATUS_SUCCESS;
            return passDownAndRelease(request);
        }

        case IRP_MN_REMOVE_DEVICE: {
            // Every other holder of the lock is gone before anything is disabled.
            IoReleaseRemoveLockAndWait(&stack_->removeLock, irp);
            // After a surprise removal the device is no longer present and its state is already
            // removed, so both steps are skipped.
            if (present()) setInterfaceState(false);
            if (pnpState() != kPnpRemoved) driveTo(request, kPnpRemoved, kQuiesceSurpriseRemove, false, status);
            irp->IoStatus.Status = STATUS_SUCCESS;
            // The lock was released above, so passDownAndRelease, which would release it again,
            // cannot be used here.
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(stack_->lower, irp);
        }

        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE: {
            // The lower drivers go first, so the device below is working again before resume lets
            // operations through.
            const NTSTATUS lower = forwardAndWait(irp);
            // A cancel can arrive for a device whose query was refused or that was already
            // stopped; only a quiesced one is resumed.
            if (NT_SUCCESS(lower) && present() && pnpState() == kPnpQuiesced) {
                resume(request);
                setPnpState(kPnpStarted);
            }
            return completeAndRelease(irp, lower);
        }

        case IRP_MN_STOP_DEVICE:
            if (pnpState() != kPnpStopped) driveTo(request, kPnpStopped, kQuiesceStop, false, status);
            // Comes after the walk to stopped, whose drain and stop end the use of the resources.
            releaseResources();
            irp->IoStatus.Status = STATUS_SUCCESS;
            return passDownAndRelease(request);

        case IRP_MN_QUERY_CAPABILITIES: {
            PDEVICE_CAPABILITIES capabilities = request.stack->Parameters.DeviceCapabilities.Capabilities;
            if (capabilities == nullptr || capabilities->Version != 1 || capabilities->Size < 64) {
                return completeAndRelease(irp, STATUS_UNSUCCESSFUL);
            }
            capabilities->SurpriseRemovalOK = 1;
            const NTSTATUS lower = forwardAndWait(irp);
            // Set again on the way back, because a lower driver may have overwritten the field.
            if (NT_SUCCESS(lower)) capabilities->SurpriseRemovalOK = 1;
            return completeAndRelease(irp, lower);
        }

        case IRP_MN_SURPRISE_REMOVAL:
            // Cleared first, so a later remove does not disable the interfaces a second time.
            setPresent(false);
            setInterfaceState(false);
            if (pnpState() != kPnpRemoved) driveTo(request, kPnpRemoved, kQuiesceSurpriseRemove, false, status);
            irp->IoStatus.Status = STATUS_SUCCESS;
            return passDownAndRelease(request);

        default:
            // Minor functions not handled here go down with their status untouched, so the lower
            // drivers decide the result.
            return passDownAndRelease(request);
    }
}

}  // namespace nQOAPAL000
