/*
 * Connects the module device to the Windows driver model. DriverEntry installs the routines; for
 * each module addDevice then gathers the PCI identity, and createDevice builds a device object
 * with a ZR9Device inside its extension and attaches it to the stack. Requests reach that object
 * through the extension and hold its remove lock while they use it. Failed creation and device
 * removal share one teardown path.
 */
#include "qozr9_driver/driver_entry.h"

#include <cstdio>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/device.h"
#include "qoapal/kernel/static_construction.h"
#include "qoapal/kernel/status_conversion.h"
#include "qozr9_driver/zr9_model_table.h"

namespace qozr9_driver {

namespace {

using nQOAPAL000::recordFailure;
using nQOAPALS100::tStatus;

constexpr const char* kSource = "qozr9_driver/DriverEntry";
// 1024 bytes hold 512 UTF-16 units, which is why the narrow copy has 512 characters.
constexpr ULONG kHardwareIdBytes = 1024;
constexpr std::size_t kNarrowIdBytes = 512;

const nQOAPAL000::tStaticInitialiser kStaticConstructors[] = {ZR9ModelTable::constructStatic};

DeviceExtension* extensionOf(PDEVICE_OBJECT device) noexcept {
  return static_cast<DeviceExtension*>(device->DeviceExtension);
}

// Detaches (when attached), destroys the module device in place and deletes the device object.
void tearDownDevice(PDEVICE_OBJECT object, ZR9Device* device) noexcept {
  nQOAPAL000::tDeviceStack* stack = device->stack();
  // Detaching comes first so that no request arrives from above during destruction. lower is null
  // when creation failed before or at the attach.
  if (stack->lower != nullptr) IoDetachDevice(stack->lower);
  stack->lower = nullptr;
  extensionOf(object)->device = nullptr;
  // The object lives in the extension, which IoDeleteDevice may free, so its destructor is called
  // explicitly and beforehand; delete must not be used on it.
  device->~ZR9Device();
  IoDeleteDevice(object);
}

}  // namespace

ZR9Device* zr9DeviceOf(PDEVICE_OBJECT device) noexcept {
  // The extension stores a base-class pointer, so the cast is valid only because createDevice puts
  // nothing but a ZR9Device there. The result is null once teardown has cleared the field.
  return static_cast<ZR9Device*>(extensionOf(device)->device);
}

void describePciFunction(PDEVICE_OBJECT physical, const char16_t* hardwareId, nQOAPAL000::tPCIDeviceInfo& info) noexcept {
  (void)physical;
  char text[kNarrowIdBytes] = {};
  // The property is a list of strings; the copy stops at the first zero and so takes the first id
  // only. The bound leaves the last byte as terminator.
  for (std::size_t i = 0; i + 1 < sizeof text && hardwareId[i] != 0; ++i) {
    const char16_t c = hardwareId[i];
    // sscanf matches the literal parts of its format case-sensitively, so letters are raised to
    // upper case first.
    text[i] = static_cast<char>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c < 0x80 ? c : '?');
  }
  // Fields that do not parse stay 0; the subsystem id comes first in SUBSYS.
  unsigned short vendor = 0, device = 0, subsystem = 0, subsystemVendor = 0;
  // For example, SUBSYS_00021234&REV_0A gives subsystem 0x0002, subsystem vendor 0x1234 and
  // revision 10. Parsing stops at the first mismatch, so all later fields keep 0 too.
  unsigned revision = 0;
  (void)std::sscanf(text, "PCI\\VEN_%4hx&DEV_%4hx&SUBSYS_%4hx%4hx&REV_%2x", &vendor, &device, &subsystem,
                    &subsystemVendor, &revision);
  info.vendorId = vendor;
  info.deviceId = device;
  info.subsystemId = subsystem;
  info.subsystemVendorId = subsystemVendor;
  info.revision = static_cast<std::uint8_t>(revision);
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  tStatus status;
  char16_t hardwareId[kHardwareIdBytes / sizeof(char16_t)] = {};
  ULONG length = 0;
  // The size passed is one character short of the buffer, which keeps the final zero in place
  // whatever is returned.
  if (!NT_SUCCESS(IoGetDeviceProperty(physical, DevicePropertyHardwareID, kHardwareIdBytes - sizeof(char16_t),
                                      hardwareId, &length))) {
    recordFailure(status, tStatus::kOsFault, kSource, __LINE__);
  }
  nQOAPAL000::tPCIDeviceInfo info{};
  info.busKind = 1;
  info.stack.physical = physical;
  ULONG bus = 0, address = 0;
  if (!NT_SUCCESS(IoGetDeviceProperty(physical, DevicePropertyBusNumber, sizeof bus, &bus, &length))) {
    recordFailure(status, tStatus::kOsFault, kSource, __LINE__);
  }
  if (!NT_SUCCESS(IoGetDeviceProperty(physical, DevicePropertyAddress, sizeof address, &address, &length))) {
    recordFailure(status, tStatus::kOsFault, kSource, __LINE__);
  }
  info.busNumber = static_cast<std::uint8_t>(bus);
  // For PCI the address property carries the device number in the high 16 bits and the function in
  // the low ones: 0x00030001 is device 3, function 1.
  info.deviceNumber = static_cast<std::uint8_t>(address >> 16);
  info.functionNumber = static_cast<std::uint8_t>(address & 0xFF);
  describePciFunction(physical, hardwareId, info);
  // The property failures above are collected and checked once here. No device object exists yet,
  // so there is nothing to undo.
  if (status.isFatal()) return STATUS_INSUFFICIENT_RESOURCES;

  PDEVICE_OBJECT created = nullptr;
  const NTSTATUS result = createDevice(driver, physical, info, created, status);
  if (status.isFatal()) return result;
  created->Flags |= DO_POWER_PAGABLE;
  // Windows leaves this flag to the driver for objects made in add-device. Clearing it comes last,
  // because dispatchPnp passes requests straight down while it is set.
  created->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS createDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical, nQOAPAL000::tPCIDeviceInfo& info,
                      PDEVICE_OBJECT& created, tStatus& status) noexcept {
  PDEVICE_OBJECT object = nullptr;
  const NTSTATUS made = IoCreateDevice(driver, sizeof(DeviceExtension), nullptr, FILE_DEVICE_UNKNOWN,
                                       FILE_DEVICE_SECURE_OPEN, FALSE, &object);
  if (!NT_SUCCESS(made)) {
    recordFailure(status, tStatus::kOsFault, kSource, __LINE__);
    return made;
  }
  // Set before construction, since the ZR9Device constructor receives info.
  info.stack.functional = object;
  DeviceExtension* extension = extensionOf(object);
  auto* device = ::new (static_cast<void*>(extension->storage)) ZR9Device(info, status);
  extension->device = device;
  // The constructor reports failure through status and not by exception, so the object is complete
  // even then and needs its destructor.
  if (status.isFatal()) {
    tearDownDevice(object, device);
    return nQOAPAL000::statusToNtStatus(status.code);
  }
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(object, physical);
  if (lower == nullptr) {
    recordFailure(status, tStatus::kOsFault, kSource, __LINE__);
    tearDownDevice(object, device);
    return STATUS_DEVICE_REMOVED;
  }
  // Stored before the interfaces are registered, so that a failure there also detaches the device.
  // It is the previous top of the stack, which need not be physical.
  device->stack()->lower = lower;
  device->registerInterfaces(status);
  if (status.isFatal()) {
    tearDownDevice(object, device);
    return nQOAPAL000::statusToNtStatus(status.code);
  }
  created = object;
  return STATUS_SUCCESS;
}

NTSTATUS dispatchPnp(PDEVICE_OBJECT object, PIRP irp) {
  ZR9Device* device = zr9DeviceOf(object);
  PIO_REMOVE_LOCK lock = &device->stack()->removeLock;
  const NTSTATUS acquired = IoAcquireRemoveLock(lock, irp);
  // Acquiring fails once removal has begun; the request is then completed here and goes no
  // further.
  if (!NT_SUCCESS(acquired)) return nQOAPAL000::tDevice::complete(irp, acquired, 0);
  // Not ours yet: the lower drivers see the request untouched.
  if ((object->Flags & DO_DEVICE_INITIALIZING) != 0) {
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS result = IoCallDriver(device->stack()->lower, irp);
    IoReleaseRemoveLock(lock, irp);
    return result;
  }
  // Read before the handler runs, because the request may be completed and freed by the time it
  // returns.
  const bool removal = IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE;
  nQOAPAL000::tRequest request = nQOAPAL000::tRequest::of(irp);
  // The device's handler releases the remove lock (and waits for the others at removal).
  const NTSTATUS result = device->dispatchPnp(request);
  // The remove lock lies inside the device, so teardown must wait until the handler has finished
  // with it. Nothing may use device after this.
  if (removal) tearDownDevice(object, device);
  return result;
}

NTSTATUS dispatchPassDown(PDEVICE_OBJECT object, PIRP irp) {
  ZR9Device* device = zr9DeviceOf(object);
  PIO_REMOVE_LOCK lock = &device->stack()->removeLock;
  const NTSTATUS acquired = IoAcquireRemoveLock(lock, irp);
  if (!NT_SUCCESS(acquired)) return nQOAPAL000::tDevice::complete(irp, acquired, 0);
  IoSkipCurrentIrpStackLocation(irp);
  // The lock is held across the call so that the device and its lower pointer outlive it.
  // Afterwards irp serves only as the lock's tag and must not be dereferenced.
  const NTSTATUS result = IoCallDriver(device->stack()->lower, irp);
  IoReleaseRemoveLock(lock, irp);
  return result;
}

void unload(PDRIVER_OBJECT) { nQOAPAL000::runAtExitList(); }

}  // namespace qozr9_driver

STANDIN_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // Static objects are constructed before any routine is installed, so no callback can run ahead
  // of them; unload runs the matching exit list.
  nQOAPAL000::runStaticConstructors(qozr9_driver::kStaticConstructors,
                                    sizeof qozr9_driver::kStaticConstructors / sizeof qozr9_driver::kStaticConstructors[0]);
  // Create, close, cleanup, read, write, the two control kinds and power take the platform's
  // remove-lock-guarded routines; plug and play and system control are the driver's.
  nQOAPAL000::installDispatchRoutines(driver);
  // These two assignments follow installDispatchRoutines so that they are the ones left standing.
  driver->MajorFunction[IRP_MJ_PNP] = qozr9_driver::dispatchPnp;
  driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = qozr9_driver::dispatchPassDown;
  driver->DriverExtension->AddDevice = qozr9_driver::addDevice;
  driver->DriverUnload = qozr9_driver::unload;
  return STATUS_SUCCESS;
}
