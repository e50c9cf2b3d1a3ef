// Test driver for the device host: create, cleanup and close with a session per handle,
// buffered device control, copies from and to the caller, and the two mapping requests
// (0x22FC00 maps the handle's state copy and stays until 0x22FC04, cleanup or the caller's end).
#include <ntddk.h>

#include <cstring>
#include <new>

#include <zr9/identity.h>

#include "test_driver_protocol.h"

namespace {

using namespace devhost_test;

constexpr ULONG kTag = 0x74736574;  // 'test'
constexpr NTSTATUS kPlatformFailure = STATUS_UNSUCCESSFUL;  // what the platform codes in no pair complete as

// One per mapping request in progress. The thread inside mapMemory creates, unlinks and frees it;
// other threads merely set released, and do so under the session's lock.
struct Mapping {
  LIST_ENTRY link;
  KEVENT released;
  PVOID userAddress;
};

// Belongs to one open file: dispatchCreate puts it in FsContext and dispatchClose frees it.
// mappingsLock guards the list, while liveMappings is changed by interlocked calls so that kStats
// can read it without the lock.
struct Session {
  PMDL stateCopy;  // pages of the handle's switch-state copy
  KMUTEX mappingsLock;
  LIST_ENTRY mappings;
  LONG liveMappings;
};

// What the bus reports of the function: its ids and where it sits.
struct PciIdentity {
  ULONG vendorId;
  ULONG deviceId;
  ULONG subsystemVendorId;
  ULONG subsystemId;
  ULONG revision;
  ULONG busNumber;
  ULONG address;  // device << 16 | function
};

// IoCreateDevice hands this out zero-filled, which is why addDevice sets neither interfaceEnabled
// nor openSessions.
struct DeviceExtension {
  PDEVICE_OBJECT self;
  // The next device down the stack, which gets the requests passed on. pdo is the bus's own
  // device, used for property, registry and interface calls.
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT pdo;
  IO_REMOVE_LOCK removeLock;
  UNICODE_STRING link;
  BOOLEAN interfaceEnabled;
  LONG openSessions;
  PciIdentity identity;
};

DeviceExtension* extensionOf(PDEVICE_OBJECT device) { return static_cast<DeviceExtension*>(device->DeviceExtension); }

// The counts change by interlocked calls on other threads: they are read the same way.
LONG readCount(LONG volatile* count) { return InterlockedCompareExchange(count, 0, 0); }

// The request must not be touched once IoCompleteRequest has run, so the status is returned from
// the argument. For buffered requests information is the number of bytes copied back to the
// caller.
NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// ---- sessions ----
Session* createSession() {
  auto* session = static_cast<Session*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Session), kTag));
  if (session == nullptr) return nullptr;
  PHYSICAL_ADDRESS low{}, high{}, skip{};
  // All bits set: together with a low bound of 0, the pages may come from any physical address.
  high.QuadPart = -1;
  session->stateCopy = MmAllocatePagesForMdl(low, high, skip, kStateCopyBytes);
  if (session->stateCopy == nullptr) {
    ExFreePoolWithTag(session, kTag);
    return nullptr;
  }
  KeInitializeMutex(&session->mappingsLock, 0);
  InitializeListHead(&session->mappings);
  session->liveMappings = 0;
  return session;
}

// No view of the pages may be left when this runs. The system mapping exists only if stateOf was
// called, hence the flag test, and it has to go before the pages do. MmFreePagesFromMdl frees the
// pages but not the MDL, which needs its own free.
void destroySession(Session* session) {
  PVOID system = session->stateCopy->MappedSystemVa;
  if (session->stateCopy->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) MmUnmapLockedPages(system, session->stateCopy);
  MmFreePagesFromMdl(session->stateCopy);
  ExFreePool(session->stateCopy);
  ExFreePoolWithTag(session, kTag);
}

// The first call maps the pages, later calls return the same address, and destroySession undoes
// it. Null means that no mapping could be made.
PUCHAR stateOf(Session* session) {
  return static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(session->stateCopy, NormalPagePriority));
}

// Only signals. Each thread waiting in mapMemory then takes down its own view, which may happen
// after this has returned. The lock keeps entries from being unlinked and freed during the walk.
void releaseAllMappings(Session* session) {
  KeWaitForSingleObject(&session->mappingsLock, Executive, KernelMode, FALSE, nullptr);
  for (PLIST_ENTRY entry = session->mappings.Flink; entry != &session->mappings; entry = entry->Flink) {
    KeSetEvent(&CONTAINING_RECORD(entry, Mapping, link)->released, IO_NO_INCREMENT, FALSE);
  }
  KeReleaseMutex(&session->mappingsLock, FALSE);
}

// ---- the mapping requests ----
NTSTATUS mapMemory(Session* session, const MapRequest& request) {
  PVOID event = nullptr;
  // The reference keeps the event alive if the caller closes its handle meanwhile; every later
  // return gives it back.
  if (!NT_SUCCESS(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(request.eventHandle), EVENT_MODIFY_STATE,
                                            *ExEventObjectType, UserMode, &event, nullptr))) {
    return STATUS_INVALID_PARAMETER;
  }
  NTSTATUS status = STATUS_SUCCESS;
  // The first failing test decides the code: flag 2 together with kind 5 gives
  // STATUS_INVALID_PARAMETER, not kPlatformFailure.
  if (request.flag > 1) status = STATUS_INVALID_PARAMETER;
  else if (request.kind != 1) status = kPlatformFailure;                   // 0xBFFA5014
  else if (request.size > kStateCopyBytes) status = kPlatformFailure;      // 0xBFFA5013
  if (!NT_SUCCESS(status)) {
    ObDereferenceObject(event);
    return status;
  }
  // Views are whole pages. With 4096-byte pages, size 0 counts as 1 and gives 4096, and 4097 gives
  // 8192.
  const ULONG length = static_cast<ULONG>(ROUND_TO_PAGES(request.size ? request.size : 1));
  PMDL view = session->stateCopy;
  // A shorter view needs an MDL of its own over the first pages. A full-length view uses the
  // session's MDL, which must not be freed here; the later comparisons of view with stateCopy keep
  // the two cases apart.
  if (length < MmGetMdlByteCount(session->stateCopy)) {
    view = IoAllocateMdl(MmGetMdlVirtualAddress(session->stateCopy), length, FALSE, FALSE, nullptr);
    if (view != nullptr) IoBuildPartialMdl(session->stateCopy, view, MmGetMdlVirtualAddress(session->stateCopy), length);
  }
  auto* mapping = static_cast<Mapping*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Mapping), kTag));
  PVOID user = nullptr;
  if (view != nullptr && mapping != nullptr) {
    user = MmMapLockedPagesSpecifyCache(view, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
  }
  // One exit for a missing MDL, a missing record and a failed mapping, so it frees just what was
  // obtained.
  if (user == nullptr) {
    if (mapping) ExFreePoolWithTag(mapping, kTag);
    if (view && view != session->stateCopy) IoFreeMdl(view);
    ObDereferenceObject(event);
    return STATUS_NO_MEMORY;
  }
  const ULONG64 address = reinterpret_cast<ULONG64>(user);
  // The address is stored before the event is set, so a caller woken by the event can read it. A
  // failed store is acted on further down, where both outcomes share the same teardown.
  const NTSTATUS stored = StandinCopyToUser(reinterpret_cast<PVOID>(request.resultAddress), &address, sizeof address);
  mapping->userAddress = user;
  // The event stays set until a wait consumes it, so a release that arrives before the wait below
  // is not lost.
  KeInitializeEvent(&mapping->released, SynchronizationEvent, FALSE);
  KeWaitForSingleObject(&session->mappingsLock, Executive, KernelMode, FALSE, nullptr);
  // Listed before the caller's event is set: a caller that wakes and unmaps at once must find the
  // entry.
  InsertTailList(&session->mappings, &mapping->link);
  InterlockedIncrement(&session->liveMappings);
  KeReleaseMutex(&session->mappingsLock, FALSE);
  KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
  if (NT_SUCCESS(stored)) {
    // A user-mode wait can be broken when the thread is being ended, so the view does not hold up
    // the caller's exit.
    status = KeWaitForSingleObject(&mapping->released, UserRequest, UserMode, FALSE, nullptr);
    // Compared with STATUS_SUCCESS exactly, because STATUS_USER_APC would pass NT_SUCCESS.
    status = status == STATUS_SUCCESS ? STATUS_SUCCESS : kPlatformFailure;  // a user APC: -52025, in no pair
  } else {
    status = STATUS_INVALID_PARAMETER;  // the result address was not writable: the view is undone at once
  }
  KeWaitForSingleObject(&session->mappingsLock, Executive, KernelMode, FALSE, nullptr);
  // Unlinked under the lock before it is freed; otherwise unmapMemory or releaseAllMappings could
  // signal freed memory.
  RemoveEntryList(&mapping->link);
  InterlockedDecrement(&session->liveMappings);
  KeReleaseMutex(&session->mappingsLock, FALSE);
  // The view has to be undone while the MDL that describes it still exists, so the partial MDL is
  // freed afterwards.
  MmUnmapLockedPages(user, view);
  if (view != session->stateCopy) IoFreeMdl(view);
  ExFreePoolWithTag(mapping, kTag);
  ObDereferenceObject(event);
  return status;
}

// Signals the waiting mapMemory and returns without waiting for it, so the view may outlast this
// call briefly. An address that matches no entry changes nothing, and the request still succeeds.
void unmapMemory(Session* session, ULONG64 address) {
  KeWaitForSingleObject(&session->mappingsLock, Executive, KernelMode, FALSE, nullptr);
  for (PLIST_ENTRY entry = session->mappings.Flink; entry != &session->mappings; entry = entry->Flink) {
    Mapping* mapping = CONTAINING_RECORD(entry, Mapping, link);
    if (reinterpret_cast<ULONG64>(mapping->userAddress) == address) {
      KeSetEvent(&mapping->released, IO_NO_INCREMENT, FALSE);
    }
  }
  KeReleaseMutex(&session->mappingsLock, FALSE);
}

// ---- dispatch ----
NTSTATUS dispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  DeviceExtension* extension = extensionOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  Session* session = createSession();
  if (session == nullptr) return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  stack->FileObject->FsContext = session;
  // Counted only after the session exists, so each increment has its decrement in dispatchClose.
  InterlockedIncrement(&extension->openSessions);
  return complete(irp, STATUS_SUCCESS);
}

// Runs when the last handle is closed, while requests may still be waiting in mapMemory. They keep
// the file object in use, so without this signal close would not follow.
NTSTATUS dispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  auto* session = static_cast<Session*>(IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext);
  if (session != nullptr) releaseAllMappings(session);
  return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  auto* session = static_cast<Session*>(file->FsContext);
  file->FsContext = nullptr;
  if (session != nullptr) {
    // Expected to be zero by now: cleanup has signalled the waiting requests, and each one takes
    // itself off the count before it completes.
    if (const LONG live = readCount(&session->liveMappings); live != 0) {
      DbgPrint("test driver: close with %d live mappings", live);
    }
    destroySession(session);
    InterlockedDecrement(&extensionOf(device)->openSessions);
  }
  return complete(irp, STATUS_SUCCESS);
}

// Input and output share one system buffer, so the cases that take a request structure check its
// exact length and copy it to a local before they write any output.
NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* session = static_cast<Session*>(stack->FileObject ? stack->FileObject->FsContext : nullptr);
  const auto& p = stack->Parameters.DeviceIoControl;
  auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  // Checked before the buffer is used, because SystemBuffer carries the input for buffered codes
  // only.
  if (METHOD_FROM_CTL_CODE(p.IoControlCode) != METHOD_BUFFERED) return complete(irp, STATUS_NOT_SUPPORTED);
  if (session == nullptr) return complete(irp, STATUS_INVALID_PARAMETER);
  switch (p.IoControlCode) {
    case kMapMemory: {
      if (p.InputBufferLength != sizeof(MapRequest)) return complete(irp, STATUS_INVALID_PARAMETER);
      MapRequest request;
      std::memcpy(&request, buffer, sizeof request);
      const NTSTATUS status = mapMemory(session, request);
      // The bytes reported are the caller's own request, still unchanged in the buffer. The mapped
      // address travels through resultAddress instead.
      return complete(irp, status, NT_SUCCESS(status) ? sizeof(MapRequest) : 0);
    }
    case kUnmapMemory: {
      if (p.InputBufferLength != sizeof(ULONG64)) return complete(irp, STATUS_INVALID_PARAMETER);
      ULONG64 address;
      std::memcpy(&address, buffer, sizeof address);
      unmapMemory(session, address);
      return complete(irp, STATUS_SUCCESS, sizeof(ULONG64));
    }
    case kEcho: {
      const ULONG n = p.InputBufferLength;  // input read before output is written (one shared buffer)
      // Each byte goes up by one and wraps, so 0xFF comes back as 0x00.
      for (ULONG i = 0; i < n; ++i) buffer[i] = static_cast<UCHAR>(buffer[i] + 1);
      return complete(irp, STATUS_SUCCESS, n);
    }
    case kCopyName: {
      if (p.InputBufferLength != sizeof(NameRequest)) return complete(irp, STATUS_INVALID_PARAMETER);
      NameRequest request;
      std::memcpy(&request, buffer, sizeof request);
      // Two limits in a fixed order: a length of 300 with room for 100 is STATUS_BUFFER_TOO_SMALL,
      // while 300 with room for 512 passes here and fails the 256-byte test below.
      if (request.length > p.OutputBufferLength) return complete(irp, STATUS_BUFFER_TOO_SMALL);
      UCHAR name[256];
      if (request.length > sizeof name) return complete(irp, STATUS_INVALID_PARAMETER);
      const NTSTATUS status = StandinCopyFromUser(name, reinterpret_cast<PVOID>(request.address), request.length);
      if (!NT_SUCCESS(status)) return complete(irp, STATUS_INVALID_PARAMETER);
      std::memcpy(buffer, name, request.length);
      return complete(irp, STATUS_SUCCESS, request.length);
    }
    case kFillCaller: {
      if (p.InputBufferLength != sizeof(FillRequest)) return complete(irp, STATUS_INVALID_PARAMETER);
      FillRequest request;
      std::memcpy(&request, buffer, sizeof request);
      // The limit also keeps the + 1 below from wrapping. That extra byte makes a length of 0 a
      // valid allocation.
      if (request.length > 70000) return complete(irp, STATUS_INVALID_PARAMETER);
      auto* bytes = static_cast<PUCHAR>(ExAllocatePoolWithTag(PagedPool, request.length + 1, kTag));
      if (bytes == nullptr) return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
      std::memset(bytes, request.fill, request.length);
      const NTSTATUS status = StandinCopyToUser(reinterpret_cast<PVOID>(request.address), bytes, request.length);
      ExFreePoolWithTag(bytes, kTag);
      // No byte count is reported, since the data went straight to the caller's address and not
      // through the system buffer.
      return complete(irp, NT_SUCCESS(status) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
    }
    case kWriteState:
    case kReadState: {
      if (p.InputBufferLength != sizeof(StateWord)) return complete(irp, STATUS_INVALID_PARAMETER);
      StateWord word;
      std::memcpy(&word, buffer, sizeof word);
      // Subtracting from the constant, rather than adding to the offset, cannot wrap for a huge
      // offset. The last valid offset leaves room for exactly one ULONG.
      if (word.offset > kStateCopyBytes - sizeof(ULONG)) return complete(irp, STATUS_INVALID_PARAMETER);
      PUCHAR state = stateOf(session);
      if (state == nullptr) return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
      if (p.IoControlCode == kWriteState) {
        std::memcpy(state + word.offset, &word.value, sizeof word.value);
        return complete(irp, STATUS_SUCCESS);
      }
      // Tested for reads alone: a write returns no data and needs no output buffer.
      if (p.OutputBufferLength < sizeof(ULONG)) return complete(irp, STATUS_BUFFER_TOO_SMALL);
      std::memcpy(buffer, state + word.offset, sizeof(ULONG));
      return complete(irp, STATUS_SUCCESS, sizeof(ULONG));
    }
    case kStats: {
      if (p.OutputBufferLength < sizeof(Stats)) return complete(irp, STATUS_BUFFER_TOO_SMALL);
      // openSessions covers the whole device, liveMappings just the session of this handle. They
      // are read one after the other, so they need not belong to the same instant.
      Stats stats{static_cast<std::uint32_t>(readCount(&extensionOf(device)->openSessions)),
                  static_cast<std::uint32_t>(readCount(&session->liveMappings))};
      std::memcpy(buffer, &stats, sizeof stats);
      return complete(irp, STATUS_SUCCESS, sizeof stats);
    }
    default:
      return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

// ---- plug and play ----
NTSTATUS onLowerDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The stack location is copied, not skipped, because the completion routine needs the next one.
// The event lives on this stack, so the function may not return before a pending request has
// signalled it. The result is read from the request, as IoCallDriver may have said just
// STATUS_PENDING.
NTSTATUS forwardAndWait(DeviceExtension* extension, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, onLowerDone, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(extension->lower, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return irp->IoStatus.Status;
}

NTSTATUS setValue(HANDLE key, const char16_t* name, ULONG type, const void* data, ULONG size) {
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  return ZwSetValueKey(key, &valueName, 0, type, const_cast<PVOID>(data), size);
}

NTSTATUS setNumber(HANDLE key, const char16_t* name, ULONG value) {
  return setValue(key, name, REG_DWORD, &value, sizeof value);
}

// N is taken from the array and includes the terminator: the eight-character serial number is 9
// units, or 18 bytes. A plain pointer does not match this parameter.
template <ULONG N>
NTSTATUS setText(HANDLE key, const char16_t* name, const char16_t (&text)[N]) {
  return setValue(key, name, REG_SZ, text, N * sizeof(char16_t));  // the size counts the terminator
}

// A volatile subkey of the hardware key, emptied: what an earlier start wrote is gone.
NTSTATUS recreateSubkey(HANDLE hardwareKey, const char16_t* name, HANDLE& subkey) {
  UNICODE_STRING subkeyName;
  RtlInitUnicodeString(&subkeyName, name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &subkeyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, hardwareKey, nullptr);
  // A failed open means there is nothing to delete. A deleted key lasts until its last handle is
  // closed, so the close has to come before the key is created again.
  if (NT_SUCCESS(ZwOpenKey(&subkey, KEY_ALL_ACCESS, &attributes))) {
    ZwDeleteKey(subkey);
    ZwClose(subkey);
  }
  ULONG disposition = 0;
  return ZwCreateKey(&subkey, KEY_WRITE, &attributes, 0, nullptr, REG_OPTION_VOLATILE, &disposition);
}

// The module's own properties as the product driver publishes them for a module whose flash and
// model record it cannot read: this driver reaches no module hardware, only the slot it sits in.
NTSTATUS writeDeviceProperties(HANDLE subkey, const PciIdentity& identity) {
  static const char16_t kUnreadableSerial[] = u"FFFFFFFF";
  static const char16_t kManufacturer[] = u"Tarvek";
  static const char16_t kUnconfiguredModel[] = u"QO Unconfigured ZR9 Switch";
  // The upper half of the address is the device number: 0x00030001 gives 3.
  NTSTATUS status = setNumber(subkey, u"pxiGeographicAddress", identity.address >> 16);
  if (NT_SUCCESS(status)) status = setText(subkey, u"serialNumber", kUnreadableSerial);
  if (NT_SUCCESS(status)) status = setText(subkey, u"manufacturerName", kManufacturer);
  if (NT_SUCCESS(status)) status = setText(subkey, u"modelName", kUnconfiguredModel);
  return status;
}

// The fourteen bus properties of a PCI Express function, all 32-bit numbers. The host simulates
// no configuration space, so the link is that of a PXI Express peripheral slot: x1 at 2.5 GT/s.
NTSTATUS writeBusProperties(HANDLE subkey, const PciIdentity& identity) {
  constexpr ULONG kBusTypePci = 0x20706369;       // " pci"
  constexpr ULONG kBusSubTypePcie = 0x70636965;   // "pcie": a link width was negotiated
  constexpr ULONG kLinkWidth = 1;
  constexpr ULONG kLinkSpeed2_5GT = 1;
  struct Property {
    const char16_t* name;
    ULONG value;
  };
  // The address is split into a 5-bit device and a 3-bit function number: 0x00030001 becomes
  // device 3, function 1. The maximum and the current link values are the same constants.
  const Property properties[] = {
      {u"busType", kBusTypePci},
      {u"busSubType", kBusSubTypePcie},
      {u"pciBusNumber", identity.busNumber},
      {u"pciDeviceNumber", (identity.address >> 16) & 0x1F},
      {u"pciFunctionNumber", identity.address & 0x7},
      {u"pciVendorID", identity.vendorId},
      {u"pciDeviceID", identity.deviceId},
      {u"pciSubsystemVendorID", identity.subsystemVendorId},
      {u"pciSubsystemID", identity.subsystemId},
      {u"pciRevision", identity.revision},
      {u"pcieMaxLinkWidth", kLinkWidth},
      {u"pcieLinkWidth", kLinkWidth},
      {u"pcieMaxTransferRate", kLinkSpeed2_5GT},
      {u"pcieTransferRate", kLinkSpeed2_5GT},
  };
  // Stops at the first failure, leaving the values already written in place; the caller then fails
  // the start.
  for (const Property& property : properties) {
    const NTSTATUS status = setNumber(subkey, property.name, property.value);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

// "DeviceProperties" then "BusProperties" under the device's hardware key, volatile, at every start.
NTSTATUS writeProperties(DeviceExtension* extension) {
  HANDLE hardwareKey = nullptr;
  NTSTATUS status = IoOpenDeviceRegistryKey(extension->pdo, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &hardwareKey);
  if (!NT_SUCCESS(status)) return STATUS_DEVICE_REMOVED;  // -52008, as the product driver answers
  HANDLE subkey = nullptr;
  status = recreateSubkey(hardwareKey, u"DeviceProperties", subkey);
  if (NT_SUCCESS(status)) {
    status = writeDeviceProperties(subkey, extension->identity);
    ZwClose(subkey);
  }
  // The second subkey is tried only if the first was written in full. The handle variable can be
  // reused because the first subkey is closed by then.
  if (NT_SUCCESS(status)) status = recreateSubkey(hardwareKey, u"BusProperties", subkey);
  if (NT_SUCCESS(status)) {
    status = writeBusProperties(subkey, extension->identity);
    ZwClose(subkey);
  }
  ZwClose(hardwareKey);
  return status;
}

// The remove lock is held while a request is handled, and every path releases it, so removal can
// wait for the others. After completion irp serves as the lock's tag only and is not read.
NTSTATUS dispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  DeviceExtension* extension = extensionOf(device);
  NTSTATUS status = IoAcquireRemoveLock(&extension->removeLock, irp);
  if (!NT_SUCCESS(status)) return complete(irp, status);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
      // The devices below must have started before this one does its own part. The properties are
      // written before the interface is enabled, so whoever reacts to its arrival finds them in
      // place.
      status = forwardAndWait(extension, irp);
      if (NT_SUCCESS(status)) status = writeProperties(extension);
      if (NT_SUCCESS(status)) {
        status = IoSetDeviceInterfaceState(&extension->link, TRUE);
        extension->interfaceEnabled = NT_SUCCESS(status);
      }
      complete(irp, status);
      IoReleaseRemoveLock(&extension->removeLock, irp);
      return status;
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
      // With handles open, the query is refused here and does not reach the lower device.
      if (readCount(&extension->openSessions) != 0) {
        complete(irp, STATUS_DEVICE_NOT_READY);
        IoReleaseRemoveLock(&extension->removeLock, irp);
        return STATUS_DEVICE_NOT_READY;
      }
      break;
    case IRP_MN_SURPRISE_REMOVAL:
      if (extension->interfaceEnabled) IoSetDeviceInterfaceState(&extension->link, FALSE);
      // Cleared so that the removal request that follows does not disable the interface a second
      // time.
      extension->interfaceEnabled = FALSE;
      break;
    case IRP_MN_REMOVE_DEVICE: {
      if (extension->interfaceEnabled) IoSetDeviceInterfaceState(&extension->link, FALSE);
      extension->interfaceEnabled = FALSE;
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      status = IoCallDriver(extension->lower, irp);
      // Gives up this request's hold and waits until all others are gone. Only then may the device
      // be detached and deleted, since they still use the extension and lower.
      IoReleaseRemoveLockAndWait(&extension->removeLock, irp);
      IoDetachDevice(extension->lower);
      RtlFreeUnicodeString(&extension->link);
      IoDeleteDevice(device);
      // The extension went with the device, so the result comes from a local.
      return status;
    }
    default:
      break;
  }
  // Nothing is done after the lower device finishes, so the stack location is handed on as it is,
  // without a completion routine.
  IoSkipCurrentIrpStackLocation(irp);
  status = IoCallDriver(extension->lower, irp);
  IoReleaseRemoveLock(&extension->removeLock, irp);
  return status;
}

NTSTATUS dispatchPassDown(PDEVICE_OBJECT device, PIRP irp) {
  // Has to be called while the current stack location is still this driver's, so before the skip.
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER) PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(extensionOf(device)->lower, irp);
}

// Reads count hexadecimal digits; false on anything else.
bool parseHex(const char16_t* text, int count, ULONG& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[i];
    ULONG digit = 0;
    if (c >= u'0' && c <= u'9') digit = static_cast<ULONG>(c - u'0');
    else if (c >= u'A' && c <= u'F') digit = static_cast<ULONG>(c - u'A' + 10);
    else if (c >= u'a' && c <= u'f') digit = static_cast<ULONG>(c - u'a' + 10);
    else return false;
    value = value * 16 + digit;
  }
  return true;
}

// On success length is the length of the prefix, which is where the digits begin. A text that ends
// early differs at its terminator, so the loop stops there.
bool startsWith(const char16_t* text, const char16_t* prefix, int& length) {
  length = 0;
  for (; prefix[length] != 0; ++length) {
    if (text[length] != prefix[length]) return false;
  }
  return true;
}

// "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssSSSS&REV_rr": the subsystem id comes before its vendor.
bool parseHardwareId(const char16_t* id, PciIdentity& identity) {
  struct Field {
    const char16_t* prefix;
    int digits;
    ULONG* value;
  };
  ULONG subsystem = 0;
  // Listed in the order of the text, because each field must begin exactly where the one before it
  // ended. Whatever follows the revision is ignored.
  const Field fields[] = {{u"PCI\\VEN_", 4, &identity.vendorId},
                          {u"&DEV_", 4, &identity.deviceId},
                          {u"&SUBSYS_", 8, &subsystem},
                          {u"&REV_", 2, &identity.revision}};
  for (const Field& field : fields) {
    int length = 0;
    if (!startsWith(id, field.prefix, length) || !parseHex(id + length, field.digits, *field.value)) return false;
    id += length + field.digits;
  }
  // For SUBSYS_12345678 the subsystem id is 0x1234 and its vendor 0x5678.
  identity.subsystemId = subsystem >> 16;
  identity.subsystemVendorId = subsystem & 0xFFFF;
  return true;
}

// The bus's description of the function; any failure ends add-device as the product driver's does.
NTSTATUS readIdentity(PDEVICE_OBJECT pdo, PciIdentity& identity) {
  // Zero-filled, and the query is offered one unit less than the array holds (510 of 512 bytes),
  // so the text always ends in a terminator. Of the list of ids the property returns, the first is
  // parsed.
  char16_t ids[256] = {};
  ULONG length = 0;
  if (!NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof ids - sizeof(char16_t), ids, &length)) ||
      !parseHardwareId(ids, identity) ||
      !NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyBusNumber, sizeof identity.busNumber, &identity.busNumber,
                                      &length)) ||
      !NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyAddress, sizeof identity.address, &identity.address,
                                      &length))) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PciIdentity identity{};
  // Read before the device is created, so a failure here leaves nothing to undo.
  if (!NT_SUCCESS(readIdentity(pdo, identity))) return STATUS_INSUFFICIENT_RESOURCES;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), nullptr, FILE_DEVICE_UNKNOWN,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  DeviceExtension* extension = extensionOf(device);
  extension->self = device;
  extension->pdo = pdo;
  extension->identity = identity;
  // Ready before the device joins the stack, because dispatchPnp takes this lock first for every
  // request.
  IoInitializeRemoveLock(&extension->removeLock, kTag, 0, 0);
  extension->lower = IoAttachDeviceToDeviceStack(device, pdo);
  if (extension->lower == nullptr) {
    IoDeleteDevice(device);
    return STATUS_DEVICE_REMOVED;
  }
  GUID guid;
  // Copied as raw bytes, so the constant must have the size and layout of GUID.
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  UNICODE_STRING reference;
  RtlInitUnicodeString(&reference, u"00");
  // Registers the interface but does not enable it; that waits for IRP_MN_START_DEVICE. The call
  // allocates the link text, which is freed on removal.
  status = IoRegisterDeviceInterface(pdo, &guid, &reference, &extension->link);
  if (!NT_SUCCESS(status)) {
    IoDetachDevice(extension->lower);
    IoDeleteDevice(device);
    return status;
  }
  // IoCreateDevice sets this flag, and the device cannot be opened until it is cleared, so this
  // comes after all other setup.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Empty because removal has already taken each device down, but it has to exist: a driver without
// an unload routine cannot be unloaded.
void unload(PDRIVER_OBJECT) {}

}  // namespace

// Only fills in the entry points. Devices are created later, in addDevice, once for each one the
// bus reports.
STANDIN_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = dispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = dispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = dispatchPassDown;
  driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = dispatchPassDown;
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
