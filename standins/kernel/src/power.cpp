// Power IRPs requested by drivers, reported device power states, and the host's system set-power.
#include <map>
#include <mutex>

#include <standin/kernel_power.h>

#include "io_internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

// Sends power IRPs down device stacks and remembers the device power states that drivers report.
// PoRequestPowerIrp stores the request in a heap record, sends the IRP and returns pending;
// onRequestedPowerDone later passes the result to the callback and frees both. sendSystemPower
// instead runs a system-state IRP and returns its final status. Reports from PoSetPowerState are
// kept per device object, and reportedDevicePowerState looks them up across a stack.
struct PowerRequest {
  PDEVICE_OBJECT target;
  UCHAR minor;
  POWER_STATE state;
  PREQUEST_POWER_COMPLETE callback;
  PVOID context;
};

NTSTATUS onRequestedPowerDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* request = static_cast<PowerRequest*>(context);
  IO_STATUS_BLOCK result = irp->IoStatus;
  if (request->callback != nullptr) {
    request->callback(request->target, request->minor, request->state, request->context, &result);
  }
  // Freed only after the callback, so a requester that kept the pointer from irpOut can still use
  // it there.
  IoFreeIrp(irp);
  delete request;
  return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is ours and gone
}

struct Reports {
  std::mutex lock;
  std::map<PDEVICE_OBJECT, DEVICE_POWER_STATE> byDevice;
};
Reports& reports() {
  static Reports* r = new Reports();
  return *r;
}

}  // namespace

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state, PREQUEST_POWER_COMPLETE callback,
                           PVOID context, PIRP* irpOut) {
  if (irpOut != nullptr) *irpOut = nullptr;
  if (minor != IRP_MN_SET_POWER && minor != IRP_MN_QUERY_POWER) return STATUS_INVALID_PARAMETER_2;
  PDEVICE_OBJECT top = topOfStack(device);
  // One location more than the stack needs: the requester's own, which holds the completion.
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(top->StackSize + 1), FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Steps into the extra location by hand. For a stack of 2 the IRP has 3 locations and starts at
  // 4, one past the end; it now stands at 3, and IoCallDriver moves it to 2, the top device's own.
  irp->CurrentLocation--;
  irp->Tail.Overlay.CurrentStackLocation--;
  irp->RequestorMode = KernelMode;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_POWER;
  next->MinorFunction = minor;
  next->Parameters.Power.Type = DevicePowerState;
  next->Parameters.Power.State = state;
  // The three TRUE values run the routine on success, error and cancel alike; it is what frees the
  // record and the IRP.
  IoSetCompletionRoutine(irp, onRequestedPowerDone, new PowerRequest{device, minor, state, callback, context}, TRUE,
                         TRUE, TRUE);
  // Stored before the call, since the IRP may complete and be freed inside IoCallDriver. It must
  // not be touched after that.
  if (irpOut != nullptr) *irpOut = irp;
  IoCallDriver(top, irp);
  // Returned whatever IoCallDriver gave; the real outcome reaches the requester through the
  // callback.
  return STATUS_PENDING;
}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state) {
  POWER_STATE previous{};
  if (type != DevicePowerState) return previous;
  auto& r = reports();
  std::lock_guard guard(r.lock);
  // A first report creates the slot as zero, so the previous state returned is
  // PowerDeviceUnspecified.
  auto& slot = r.byDevice[device];
  previous.DeviceState = slot;
  slot = state.DeviceState;
  return previous;
}

namespace standin::kernel::detail {
// Without this, a later device created at the same address would inherit the old report.
void forgetPowerReport(PDEVICE_OBJECT device) {
  auto& r = reports();
  std::lock_guard guard(r.lock);
  r.byDevice.erase(device);
}
}  // namespace standin::kernel::detail

namespace standin::kernel {

NTSTATUS sendSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state) {
  PDEVICE_OBJECT top = topOfStack(pdo);
  PIRP irp = allocateHostIrp(top, IRP_MJ_POWER, nullptr);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->RequestorMode = KernelMode;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MinorFunction = IRP_MN_SET_POWER;
  next->Parameters.Power.Type = SystemPowerState;
  next->Parameters.Power.State.SystemState = state;
  const auto result = runIrp(top, irp);
  IoFreeIrp(irp);
  return result.status;
}

DEVICE_POWER_STATE reportedDevicePowerState(PDEVICE_OBJECT pdo) {
  // The stack is copied under the device lock, which is released before the reports lock is taken,
  // so the two are not held together here.
  std::vector<PDEVICE_OBJECT> stack;
  {
    std::lock_guard guard(deviceLock());
    for (PDEVICE_OBJECT d = pdo; d != nullptr; d = d->AttachedDevice) stack.push_back(d);
  }
  auto& r = reports();
  std::lock_guard guard(r.lock);
  DEVICE_POWER_STATE reported = PowerDeviceUnspecified;
  // Goes from the bottom up and the last report found wins. If the physical device reported D0,
  // the one above it D3 and the top one nothing, the answer is D3.
  for (PDEVICE_OBJECT d : stack) {
    const auto found = r.byDevice.find(d);
    if (found != r.byDevice.end()) reported = found->second;
  }
  return reported;
}

}  // namespace standin::kernel
