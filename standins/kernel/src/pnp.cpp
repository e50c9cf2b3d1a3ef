// The bus side: physical device objects with their properties, the bus driver that answers
// plug-and-play requests at the bottom of each stack, and plug-and-play requests from the host.
#include <cstring>
#include <mutex>

#include "io_internal.h"
#include "pci_internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

// Creates physical device objects owned by one built-in bus driver and completes the requests that
// reach the bottom of their stacks. sendPnp starts a request at the top of a stack; once it has
// been passed down, a dispatch routine here sets or keeps its status and completes it. The
// description stored in HostContext answers property queries and gives the instance id, and dataOf
// guards that pointer by checking which driver owns the device.
struct PhysicalDeviceData {
  PhysicalDeviceDescription description;
};

NTSTATUS busDispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_INTERFACE:
      pciQueryInterface(device, irp);  // other interfaces: status left as sent
      break;
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_CAPABILITIES:
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    default:
      // Not served by this bus (the bus interface comes with the PCI bus): status left as sent.
      break;
  }
  // Read before completion, because the IRP may already be freed once IoCompleteRequest returns.
  const NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS busDispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  // Any power request that pciFailsPowerUp does not claim succeeds, replacing the status the IRP
  // was sent with.
  const NTSTATUS status = pciFailsPowerUp(device, irp) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// System control requests are completed with the status they arrived with, so a driver higher up
// that set one keeps it.
NTSTATUS busDispatchPassThrough(PDEVICE_OBJECT, PIRP irp) {
  const NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Built on first use and kept to process end. Its address also serves as the mark of a physical
// device object, which dataOf compares against.
PDRIVER_OBJECT busDriver() {
  static PDRIVER_OBJECT driver = [] {
    auto* d = new DRIVER_OBJECT{};
    static DRIVER_EXTENSION extension{};
    extension.DriverObject = d;
    d->DriverExtension = &extension;
    // Runs before the three assignments below, so they hold whatever it puts into the dispatch
    // table.
    initializeDriverObject(d);
    d->MajorFunction[IRP_MJ_PNP] = busDispatchPnp;
    d->MajorFunction[IRP_MJ_POWER] = busDispatchPower;
    d->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = busDispatchPassThrough;
    return d;
  }();
  return driver;
}

// Returns null for a null pointer and for a device of another driver, whose HostContext must not
// be cast to this type.
PhysicalDeviceData* dataOf(PDEVICE_OBJECT pdo) {
  if (pdo == nullptr || pdo->DriverObject != busDriver()) return nullptr;
  return static_cast<PhysicalDeviceData*>(pdo->HostContext);
}

// The needed size is reported even when the copy fails, so a caller can ask with length 0,
// allocate that many bytes and call again. Nothing is copied in part.
NTSTATUS copyProperty(const void* data, ULONG size, ULONG bufferLength, PVOID buffer, PULONG resultLength) {
  *resultLength = size;
  if (bufferLength < size || buffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(buffer, data, size);
  return STATUS_SUCCESS;
}

}  // namespace

namespace standin::kernel {

PDEVICE_OBJECT createPhysicalDevice(const PhysicalDeviceDescription& description) {
  PDEVICE_OBJECT pdo = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(busDriver(), 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo))) return nullptr;
  // The description is copied, so the caller's may go away; deletePhysicalDevice frees the copy.
  pdo->HostContext = new PhysicalDeviceData{description};
  // IoCreateDevice leaves this flag set, and other devices cannot attach on top until it is
  // cleared.
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return pdo;
}

void deletePhysicalDevice(PDEVICE_OBJECT pdo) {
  // The function is detached while the device is still whole. The description goes next, since
  // dataOf reads the device's DriverObject and so needs it alive, and the device itself goes last.
  attachPciFunction(pdo, nullptr);
  delete dataOf(pdo);
  pdo->HostContext = nullptr;
  IoDeleteDevice(pdo);
}

// Gives an empty string for a device that is not a physical device object; IoOpenDeviceRegistryKey
// relies on this to refuse such devices.
std::u16string instanceIdOf(PDEVICE_OBJECT pdo) {
  auto* data = dataOf(pdo);
  return data ? data->description.instanceId : std::u16string();
}

NTSTATUS sendPnp(PDEVICE_OBJECT pdo, UCHAR minor) {
  PDEVICE_OBJECT top = topOfStack(pdo);
  PIRP irp = allocateHostIrp(top, IRP_MJ_PNP, nullptr);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->RequestorMode = KernelMode;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;  // every PnP IRP starts so
  IoGetNextIrpStackLocation(irp)->MinorFunction = minor;
  StartResources resources;  // a start carries lists freshly built from the PCI function
  // This and the resource lists are locals whose addresses go into the IRP, so the pointers hold
  // only until this method returns.
  DEVICE_CAPABILITIES capabilities{};
  if (minor == IRP_MN_QUERY_CAPABILITIES) {
    // The bus routine reports success without writing to this structure, so these values stay
    // unless a driver above changes them.
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    capabilities.Address = 0xFFFFFFFF;
    capabilities.UINumber = 0xFFFFFFFF;
    IoGetNextIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities = &capabilities;
  }
  if (minor == IRP_MN_START_DEVICE) {
    buildStartResources(pdo, resources);
    IoGetNextIrpStackLocation(irp)->Parameters.StartDevice.AllocatedResources = resources.raw;
    IoGetNextIrpStackLocation(irp)->Parameters.StartDevice.AllocatedResourcesTranslated = resources.translated;
  }
  // The status is taken from the result, as the IRP is freed on the next line.
  const auto result = runIrp(top, irp);
  IoFreeIrp(irp);
  return result.status;
}

}  // namespace standin::kernel

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT device, DEVICE_REGISTRY_PROPERTY property, ULONG bufferLength,
                             PVOID buffer, PULONG resultLength) {
  auto* data = dataOf(device);
  *resultLength = 0;
  if (data == nullptr) return STATUS_INVALID_DEVICE_REQUEST;  // only physical device objects have properties
  const auto& d = data->description;
  switch (property) {
    // Each id ends with a null and one more null closes the list. The ids "A" and "BC" become A,
    // 0, B, C, 0, 0: six characters, 12 bytes. With no ids the result is a single null.
    case DevicePropertyHardwareID: {
      std::u16string multi;
      for (const auto& id : d.hardwareIds) {
        multi += id;
        multi += u'\0';
      }
      multi += u'\0';
      return copyProperty(multi.data(), static_cast<ULONG>(multi.size() * sizeof(WCHAR)), bufferLength, buffer,
                          resultLength);
    }
    case DevicePropertyEnumeratorName: {
      // The terminator is made part of the string so that size() counts it: "PCI" gives 4
      // characters, 8 bytes.
      std::u16string text = d.enumeratorName + u'\0';
      return copyProperty(text.data(), static_cast<ULONG>(text.size() * sizeof(WCHAR)), bufferLength, buffer,
                          resultLength);
    }
    case DevicePropertyBusNumber:
      return copyProperty(&d.busNumber, sizeof(ULONG), bufferLength, buffer, resultLength);
    case DevicePropertyAddress:
      return copyProperty(&d.address, sizeof(ULONG), bufferLength, buffer, resultLength);
    default:
      // The status names the second argument, the property; the result length stays 0.
      return STATUS_INVALID_PARAMETER_2;
  }
}
