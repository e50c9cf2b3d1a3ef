// The PCI bus side: functions of physical device objects, the counted standard bus interface,
// the start request's resource lists, resource decoding and (never connected) interrupts.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <standin/pci_bus.h>

#include "internal.h"
#include "pci_internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

struct Functions {
  std::mutex lock;
  std::map<PDEVICE_OBJECT, std::shared_ptr<PciFunction>> byDevice;
};
Functions& functions() {
  static Functions* f = new Functions();
  return *f;
}

// Counts over all interfaces and outlives their contexts, so references that a driver has not
// dropped stay visible through busInterfaceReferences.
std::atomic<std::uint64_t>& references() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

// What a handed-out interface's context points at; freed with its last reference.
struct BusInterfaceContext {
  std::shared_ptr<PciFunction> function;
  std::atomic<long> count{0};
};

VOID referenceInterface(PVOID context) {
  ++static_cast<BusInterfaceContext*>(context)->count;
  ++references();
}

VOID dereferenceInterface(PVOID context) {
  auto* c = static_cast<BusInterfaceContext*>(context);
  --references();
  // The last release frees the context, so the interface's routines must not be called with it
  // again.
  if (--c->count == 0) delete c;
}

ULONG getBusData(PVOID context, ULONG dataType, PVOID buffer, ULONG offset, ULONG length) {
  if (dataType != PCI_WHICHSPACE_CONFIG || buffer == nullptr) return 0;
  return static_cast<BusInterfaceContext*>(context)->function->readConfig(offset, buffer, length);
}

ULONG setBusData(PVOID context, ULONG dataType, PVOID buffer, ULONG offset, ULONG length) {
  if (dataType != PCI_WHICHSPACE_CONFIG || buffer == nullptr) return 0;
  return static_cast<BusInterfaceContext*>(context)->function->writeConfig(offset, buffer, length);
}

PCM_RESOURCE_LIST allocateList(ULONG descriptors) {
  // CM_RESOURCE_LIST already contains one descriptor, so a list of three needs room for two more.
  // The count must be at least one.
  const std::size_t size = sizeof(CM_RESOURCE_LIST) + (descriptors - 1) * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
  auto* list = static_cast<PCM_RESOURCE_LIST>(ExAllocatePoolWithTag(PagedPool, size, kResourceTag));
  if (list != nullptr) std::memset(list, 0, size);
  return list;
}

void setMemory(CM_PARTIAL_RESOURCE_DESCRIPTOR& d, std::uint64_t start, std::uint64_t length, bool large) {
  d.ShareDisposition = CmResourceShareDeviceExclusive;
  d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(start);
  if (large) {
    d.Type = CmResourceTypeMemoryLarge;
    d.Flags = CM_RESOURCE_MEMORY_READ_WRITE | CM_RESOURCE_MEMORY_LARGE_40;
    // Length40 counts units of 256 bytes: 0x400000000, too large for the 32-bit Length, is stored
    // as 0x4000000. The low eight bits are dropped, so the length has to be a multiple of 256.
    // decodeMemIoResource shifts it back.
    d.u.Memory40.Length40 = static_cast<ULONG>(length >> 8);
  } else {
    d.Type = CmResourceTypeMemory;
    d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
    d.u.Memory.Length = static_cast<ULONG>(length);
  }
}

}  // namespace

namespace standin::kernel {

PciFunction::~PciFunction() = default;

// A null function detaches the device. Interfaces handed out earlier keep the function they were
// made with, since their context holds its own reference.
void attachPciFunction(PDEVICE_OBJECT pdo, std::shared_ptr<PciFunction> function) {
  auto& f = functions();
  std::lock_guard guard(f.lock);
  if (function) {
    f.byDevice[pdo] = std::move(function);
  } else {
    f.byDevice.erase(pdo);
  }
}

std::uint64_t busInterfaceReferences() { return references().load(); }

StartResources::~StartResources() {
  // Either list can be null, for example the translated one with NoTranslated or after a failed
  // allocation. The tag must be the one allocateList used.
  if (raw != nullptr) ExFreePoolWithTag(raw, detail::kResourceTag);
  if (translated != nullptr) ExFreePoolWithTag(translated, detail::kResourceTag);
}

void buildStartResources(PDEVICE_OBJECT pdo, StartResources& resources) {
  const auto function = detail::pciFunctionOf(pdo);
  if (!function) return;
  const auto bars = function->bars();
  const ResourceLayout layout = function->resourceLayout();
  // The first pass builds the raw list and the second the translated one. The memory descriptors
  // are the same in both; only the interrupt values differ. If the second allocation fails, the
  // raw list stays in place.
  for (int translated = 0; translated < 2; ++translated) {
    if (translated && layout == ResourceLayout::NoTranslated) break;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> list;
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    // These two descriptors come before the BARs, so the first BAR is at index 2 and a driver has
    // to select by type, not by position.
    if (layout == ResourceLayout::Many) {
      d = {};
      d.Type = CmResourceTypePort;
      d.ShareDisposition = CmResourceShareDeviceExclusive;
      d.Flags = CM_RESOURCE_PORT_IO;
      d.u.Port.Start.QuadPart = 0xD000;
      d.u.Port.Length = 0x100;
      list.push_back(d);
      d = {};
      d.Type = CmResourceTypeDevicePrivate;
      d.u.DevicePrivate.Data[0] = 1;
      list.push_back(d);
    }
    for (const auto& bar : bars) {
      // Cleared for each descriptor, because the union would otherwise keep bytes of the one
      // before.
      d = {};
      setMemory(d, bar.physicalAddress, bar.size, layout == ResourceLayout::Large);
      list.push_back(d);
    }
    if (layout == ResourceLayout::Many) {
      d = {};
      setMemory(d, 0xFEBF0000, 0x1000, false);  // another function's window, not one of ours
      d.ShareDisposition = CmResourceShareShared;
      list.push_back(d);
    }
    if (layout != ResourceLayout::Memory) {
      d = {};
      d.Type = CmResourceTypeInterrupt;
      d.ShareDisposition = CmResourceShareDeviceExclusive;
      // The raw list says level 11 and vector 11, the translated one level 6 and vector 0x71, so a
      // driver that reads the wrong list gets different numbers.
      if (layout == ResourceLayout::LineInterrupt) {
        d.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        d.ShareDisposition = CmResourceShareShared;
        d.u.Interrupt.Level = translated ? 6 : 11;
        d.u.Interrupt.Vector = translated ? 0x71 : 11;
        d.u.Interrupt.Affinity = 1;
      } else {
        d.Flags = CM_RESOURCE_INTERRUPT_LATCHED | CM_RESOURCE_INTERRUPT_MESSAGE;
        // The raw and translated forms overlap in a union, so each pass fills in only its own.
        if (translated) {
          d.u.MessageInterrupt.Translated.Level = 8;
          d.u.MessageInterrupt.Translated.Vector = 0x62;
          d.u.MessageInterrupt.Translated.Affinity = 1;
        } else {
          d.u.MessageInterrupt.Raw.MessageCount = 1;
          d.u.MessageInterrupt.Raw.Vector = 0xFFFFFFFE;
          d.u.MessageInterrupt.Raw.Affinity = 1;
        }
      }
      list.push_back(d);
    }
    PCM_RESOURCE_LIST result = allocateList(static_cast<ULONG>(list.size()));
    if (result == nullptr) return;
    result->Count = 1;
    result->List[0].InterfaceType = PCIBus;
    result->List[0].BusNumber = 0;
    result->List[0].PartialResourceList.Version = 1;
    result->List[0].PartialResourceList.Revision = 1;
    result->List[0].PartialResourceList.Count = static_cast<ULONG>(list.size());
    // The array is declared with one element; further descriptors go into the extra room that
    // allocateList added behind it.
    std::memcpy(result->List[0].PartialResourceList.PartialDescriptors, list.data(),
                list.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
    (translated ? resources.translated : resources.raw) = result;
  }
}

}  // namespace standin::kernel

namespace standin::kernel::detail {

// The copy is taken under the lock, so the function stays alive for the caller even if
// attachPciFunction removes it meanwhile.
std::shared_ptr<PciFunction> pciFunctionOf(PDEVICE_OBJECT pdo) {
  auto& f = functions();
  std::lock_guard guard(f.lock);
  const auto it = f.byDevice.find(pdo);
  return it == f.byDevice.end() ? nullptr : it->second;
}

// True means the query was answered and IoStatus.Status is set, for a failure too; false leaves
// the IRP unchanged. The IRP is not completed here in either case.
bool pciQueryInterface(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const GUID* type = stack->Parameters.QueryInterface.InterfaceType;
  if (type == nullptr || std::memcmp(type, &GUID_BUS_INTERFACE_STANDARD, sizeof(GUID)) != 0) return false;
  auto function = pciFunctionOf(pdo);
  if (!function) return false;
  // Checked before anything is written, since the whole structure is cleared and filled in the
  // caller's buffer.
  if (stack->Parameters.QueryInterface.Size < sizeof(BUS_INTERFACE_STANDARD) ||
      stack->Parameters.QueryInterface.Version < 1 || stack->Parameters.QueryInterface.Interface == nullptr) {
    irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
    return true;
  }
  auto* bus = reinterpret_cast<PBUS_INTERFACE_STANDARD>(stack->Parameters.QueryInterface.Interface);
  auto* context = new BusInterfaceContext{std::move(function)};
  *bus = {};
  bus->Size = sizeof(BUS_INTERFACE_STANDARD);
  bus->Version = 1;
  bus->Context = context;
  bus->InterfaceReference = referenceInterface;
  bus->InterfaceDereference = dereferenceInterface;
  bus->GetBusData = getBusData;
  bus->SetBusData = setBusData;
  // Takes the count from 0 to 1, so that one matching InterfaceDereference frees the context.
  // Without it the count would go to -1 and the context would stay allocated.
  referenceInterface(context);  // the caller's reference
  irp->IoStatus.Status = STATUS_SUCCESS;
  return true;
}

bool pciFailsPowerUp(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Only a request to set device power to D0 can be failed; queries, system power and requests for
  // lower device states return false.
  if (stack->MinorFunction != IRP_MN_SET_POWER || stack->Parameters.Power.Type != DevicePowerState ||
      stack->Parameters.Power.State.DeviceState != PowerDeviceD0) {
    return false;
  }
  const auto function = pciFunctionOf(pdo);
  return function && function->failsPowerUp();
}

// MmGetSystemRoutineAddress is given no device, so a single function that hides the routine hides
// it for all drivers.
bool decodeRoutineHidden() {
  auto& f = functions();
  std::lock_guard guard(f.lock);
  for (const auto& [pdo, function] : f.byDevice) {
    if (function->hidesDecodeRoutine()) return true;
  }
  return false;
}

}  // namespace standin::kernel::detail

namespace {
ULONGLONG decodeMemIoResource(PCM_PARTIAL_RESOURCE_DESCRIPTOR d, PULONGLONG start) {
  if (d == nullptr) return 0;
  ULONGLONG length = 0;
  switch (d->Type) {
    case CmResourceTypePort:
    case CmResourceTypeMemory:
      // Port and memory descriptors have their start and length at the same place in the union, so
      // u.Memory reads both.
      length = d->u.Memory.Length;
      break;
    case CmResourceTypeMemoryLarge:
      // The three fields count units of 256 bytes, 64 KB and 4 GB: a Length48 of 3 means 0x30000
      // bytes. Each is widened before the shift, because a 32-bit shift would lose the high bits.
      // With none of the flags set, the length stays 0.
      if (d->Flags & CM_RESOURCE_MEMORY_LARGE_40) length = ULONGLONG{d->u.Memory40.Length40} << 8;
      else if (d->Flags & CM_RESOURCE_MEMORY_LARGE_48) length = ULONGLONG{d->u.Memory48.Length48} << 16;
      else if (d->Flags & CM_RESOURCE_MEMORY_LARGE_64) length = ULONGLONG{d->u.Memory64.Length64} << 32;
      break;
    default:
      // The start is left unwritten for other types, so callers must not rely on it after this
      // result.
      return 0;
  }
  if (start != nullptr) *start = static_cast<ULONGLONG>(d->u.Memory.Start.QuadPart);
  return length;
}
}  // namespace

PVOID MmGetSystemRoutineAddress(PUNICODE_STRING name) {
  if (name == nullptr) return nullptr;
  // Other names give null, and so does this one while it is hidden, so the driver has to test the
  // result before calling it.
  if (fromCounted(name) == u"RtlCmDecodeMemIoResource" && !decodeRoutineHidden()) {
    return reinterpret_cast<PVOID>(&decodeMemIoResource);
  }
  return nullptr;
}

NTSTATUS IoConnectInterruptEx(PIO_CONNECT_INTERRUPT_PARAMETERS parameters) {
  if (parameters != nullptr && parameters->Version == CONNECT_FULLY_SPECIFIED &&
      parameters->FullySpecified.InterruptObject != nullptr) {
    *parameters->FullySpecified.InterruptObject = nullptr;
  }
  standin::kernel::log("IoConnectInterruptEx: interrupts are not connected on this host");
  return STATUS_NOT_SUPPORTED;
}

// There is nothing to undo, since IoConnectInterruptEx does not hand out an interrupt object.
VOID IoDisconnectInterruptEx(PIO_DISCONNECT_INTERRUPT_PARAMETERS) {}
