// Device objects, device stacks, IRPs and their completion, remove locks.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

#include "io_internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace standin::kernel::detail {

// Completion can free the IRP, as it does for one built by IoBuildSynchronousFsdRequest, so the
// status is returned as a constant and not read back from irp.
NTSTATUS defaultDispatch(PDEVICE_OBJECT, PIRP irp) {
  // A major function the driver did not install, as the I/O manager answers it.
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

void initializeDriverObject(PDRIVER_OBJECT driver) {
  for (auto& routine : driver->MajorFunction) routine = defaultDispatch;
}

// The result of IoCallDriver is ignored: the wait ends when IoCompleteRequest has walked the whole
// stack and set completed, whether inside the call or later on another thread. That path does not
// free the IRP, so its status can be read here and the caller still owns it.
IoStatusResult runIrp(PDEVICE_OBJECT target, PIRP irp) {
  HostIrp done;
  irp->HostContext = &done;
  IoCallDriver(target, irp);
  std::unique_lock lock(done.lock);
  done.wake.wait(lock, [&] { return done.completed; });
  return {irp->IoStatus.Status, irp->IoStatus.Information};
}

PIRP allocateHostIrp(PDEVICE_OBJECT target, UCHAR major, PFILE_OBJECT file) {
  PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
  if (irp == nullptr) return nullptr;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = file;
  irp->Tail.Overlay.OriginalFileObject = file;
  irp->RequestorMode = UserMode;
  auto requestor = currentRequestor();
  irp->RequestorProcessId = requestor ? requestor->processId() : static_cast<ULONG>(getpid());
  return irp;
}

}  // namespace standin::kernel::detail

namespace standin::kernel {
PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device) {
  std::lock_guard guard(deviceLock());
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}
}  // namespace standin::kernel

namespace standin::kernel::detail {
std::mutex& deviceLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
}  // namespace standin::kernel::detail

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING deviceName, ULONG deviceType,
                        ULONG characteristics, BOOLEAN, PDEVICE_OBJECT* deviceObject) {
  *deviceObject = nullptr;
  if (deviceName != nullptr && deviceName->Length != 0) return STATUS_NOT_SUPPORTED;  // named devices: not used here
  // Rounded up to a multiple of 16 so that the extension keeps this alignment: a size of 200 would
  // give (200 + 15) & ~15 = 208. One zeroed block holds both, so the extension is freed with the
  // device.
  const std::size_t extensionOffset = (sizeof(DEVICE_OBJECT) + 15) & ~std::size_t{15};
  void* memory = std::calloc(1, extensionOffset + extensionSize);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* device = static_cast<PDEVICE_OBJECT>(memory);
  device->Type = 3;
  device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT));
  device->DriverObject = driver;
  device->DeviceType = deviceType;
  device->Characteristics = characteristics;
  device->DeviceExtension = extensionSize ? static_cast<char*>(memory) + extensionOffset : nullptr;
  device->StackSize = 1;
  device->Flags = DO_DEVICE_INITIALIZING;
  std::lock_guard guard(deviceLock());
  device->NextDevice = driver->DeviceObject;
  driver->DeviceObject = device;
  *deviceObject = device;
  return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT device) {
  {
    std::lock_guard guard(deviceLock());
    // Walking the links themselves, not the devices, lets the same assignment unlink the head or
    // an inner device.
    PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject;
    while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
    if (*link == nullptr) bugCheck("IoDeleteDevice: device object not found in its driver");
    *link = device->NextDevice;
    if (device->AttachedDevice != nullptr) bugCheck("IoDeleteDevice: a device is still attached above");
  }
  forgetPowerReport(device);
  std::free(device);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  if (target == nullptr) return nullptr;
  std::lock_guard guard(deviceLock());
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
  top->AttachedDevice = source;
  // One location more than the device below: attaching above a StackSize of 1 gives 2. An IRP
  // allocated with the top device's StackSize then has a location for each driver on its way down.
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  return top;
}

VOID IoDetachDevice(PDEVICE_OBJECT target) {
  std::lock_guard guard(deviceLock());
  target->AttachedDevice = nullptr;
}

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
  if (stackSize < 1) return nullptr;
  const std::size_t bytes = sizeof(IRP) + static_cast<std::size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
  auto* irp = static_cast<PIRP>(std::calloc(1, bytes));
  if (irp == nullptr) return nullptr;
  irp->Type = 6;
  irp->Size = static_cast<USHORT>(bytes);
  irp->StackCount = stackSize;
  // One past the last location, as no driver owns the IRP yet. With stackSize 2 this starts at 3
  // and the pointer at stacks + 2; two IoCallDriver calls reach locations 2 and 1, and a third
  // reaches 0 and stops in a bug check.
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  auto* stacks = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
  irp->Tail.Overlay.CurrentStackLocation = stacks + stackSize;
  return irp;
}

VOID IoFreeIrp(PIRP irp) { std::free(irp); }

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  irp->CurrentLocation--;
  if (irp->CurrentLocation <= 0) bugCheck("NO_MORE_IRP_STACK_LOCATIONS");
  irp->Tail.Overlay.CurrentStackLocation--;
  PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
  stack->DeviceObject = device;
  return device->DriverObject->MajorFunction[stack->MajorFunction](device, irp);
}

// Walks up from the completing driver's location. A routine is stored one location below the
// driver that set it, so the routine in location 1 gets the device of location 2, and the one in
// the top location gets a null device.
VOID IoCompleteRequest(PIRP irp, CCHAR) {
  if (irp->CurrentLocation > irp->StackCount + 1) bugCheck("MULTIPLE_IRP_COMPLETE_REQUESTS");
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
    irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    // Copied out and cleared before the routine runs, because the routine may send the IRP down
    // again and refill this location, and old values must not fire twice.
    const PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    const UCHAR control = stack->Control;
    PVOID context = stack->Context;
    stack->CompletionRoutine = nullptr;
    stack->Control = 0;
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    const bool above = irp->CurrentLocation <= irp->StackCount;
    PDEVICE_OBJECT upper = above ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject : nullptr;
    const NTSTATUS status = irp->IoStatus.Status;
    const bool invoke = routine != nullptr && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                               (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                               (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
    if (invoke) {
      // The routine has taken the IRP over and may already have freed it, so it must not be
      // touched after this. If it is completed again, the walk resumes at the location already
      // advanced to.
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && above) {
      // With no routine to do it, the pending mark is carried up to the next location. Past the
      // top one, CurrentLocation is StackCount + 1 and there is no location to mark, hence the
      // test of above.
      IoMarkIrpPending(irp);
    }
  }
  // Every driver has seen it: the I/O manager finishes the request.
  if (irp->HostContext != nullptr) {
    auto* host = static_cast<HostIrp*>(irp->HostContext);
    // The HostIrp lives on the stack of runIrp. Notifying with the lock held keeps runIrp from
    // returning and destroying it in the middle of notify_all.
    std::lock_guard guard(host->lock);
    host->completed = true;
    host->wake.notify_all();
    return;
  }
  if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
  // The event and the flag are read before IoFreeIrp. The event is set last because the woken
  // caller may read the status block at once and then give up its memory.
  PKEVENT event = irp->UserEvent;
  const bool synchronous = irp->Flags & kSynchronousFsdFlag;
  if (synchronous) IoFreeIrp(irp);
  if (event != nullptr) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

PIRP IoBuildSynchronousFsdRequest(ULONG majorFunction, PDEVICE_OBJECT device, PVOID buffer, ULONG length,
                                  PLARGE_INTEGER startingOffset, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
  // The flag set below makes IoCompleteRequest free this IRP, so the caller must not free or read
  // it after completion.
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (irp == nullptr) return nullptr;
  irp->Flags |= kSynchronousFsdFlag;
  irp->UserEvent = event;
  irp->UserIosb = ioStatusBlock;
  irp->UserBuffer = buffer;
  irp->RequestorMode = KernelMode;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = static_cast<UCHAR>(majorFunction);
  if (majorFunction == IRP_MJ_READ || majorFunction == IRP_MJ_WRITE) {
    next->Parameters.Read.Length = length;
    if (startingOffset) next->Parameters.Read.ByteOffset = *startingOffset;
  }
  return irp;
}

ULONG IoGetRequestorProcessId(PIRP irp) { return irp->RequestorProcessId; }

HANDLE PsGetCurrentProcessId() {
  auto requestor = currentRequestor();
  const ULONG pid = requestor ? requestor->processId() : 4;  // the system process outside requests
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(pid));
}

VOID PoStartNextPowerIrp(PIRP) {}

VOID IoInitializeRemoveLock(PIO_REMOVE_LOCK lock, ULONG, ULONG, ULONG) {
  lock->Removed = FALSE;
  // The count starts with a bias of one, so balanced acquires and releases cannot bring it to zero
  // before IoReleaseRemoveLockAndWait drops the bias.
  lock->IoCount = 1;
  KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID) {
  // Counted before Removed is tested. In the other order, removal could finish between the two
  // steps and the caller would be let in afterwards.
  InterlockedIncrement(&lock->IoCount);
  if (lock->Removed) {
    // A refused caller may be undoing the last count, after the remover has dropped its two, so it
    // has to set the event as well.
    if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_DELETE_PENDING;
  }
  return STATUS_SUCCESS;
}

VOID IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID) {
  const LONG count = InterlockedDecrement(&lock->IoCount);
  if (count < 0) bugCheck("IoReleaseRemoveLock: released more often than acquired");
  if (count == 0) KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

VOID IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag) {
  // Set first so that new callers are turned away. With one other holder the count is 3: the two
  // releases below bring it to 1, and the wait lasts until the holder's release reaches 0. The
  // caller must hold its own acquisition.
  lock->Removed = TRUE;
  IoReleaseRemoveLock(lock, tag);  // the caller's own acquisition
  IoReleaseRemoveLock(lock, tag);  // the initial bias
  KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
