// The WDM and HAL subset that the module driver calls, for drivers run inside the device host.
// Layouts are this stand-in's own; drivers use the fields and routines by name only.
#pragma once
#include <ntdef.h>

// ---------------------------------------------------------------------------------------------
// IRQL, processor modes, waits
#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2

#define KernelMode 0
#define UserMode 1

// Passed as WaitReason to KeWaitForSingleObject.
typedef enum _KWAIT_REASON { Executive = 0, UserRequest = 6 } KWAIT_REASON;
// A notification event stays signalled until it is cleared and releases all its waiters; a
// synchronization event releases one waiter and resets itself.
typedef enum _EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 } EVENT_TYPE;
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 } POOL_TYPE;
typedef enum _MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 } MEMORY_CACHING_TYPE;
typedef enum _MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 } MM_PAGE_PRIORITY;
typedef enum _WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1 } WORK_QUEUE_TYPE;

#define IO_NO_INCREMENT 0

// Dispatcher objects. The stand-in keeps all their state in the object itself.
typedef struct _DISPATCHER_HEADER {
  UCHAR Type;  // event (notification or synchronization), mutex, or an event of a user process
  UCHAR Reserved[3];
  // For events, nonzero means signalled; mutexes count downwards here instead, as described at
  // KMUTEX.
  LONG SignalState;
  PVOID Owner;  // mutexes: the owning thread
  ULONG_PTR Private;  // events of a user process: the stand-in's reference record
} DISPATCHER_HEADER;
// 1 + 3 + 4 bytes, then two 8-byte members: 24 in all. Events and mutexes both begin with this
// header, so a wait routine given a bare PVOID can read Type first to tell them apart.
static_assert(sizeof(DISPATCHER_HEADER) == 24);

typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KMUTEX {
  // Free is 1, owned once is 0, and acquired again by the same thread is -1. Each acquisition
  // needs its own release.
  DISPATCHER_HEADER Header;  // SignalState 1 when free, 1 - recursion depth when owned
} KMUTEX, *PKMUTEX, *PRKMUTEX, KMUTANT;

typedef struct _FAST_MUTEX {
  KMUTEX Mutex;
} FAST_MUTEX, *PFAST_MUTEX;

NTKERNELAPI VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
NTKERNELAPI LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
NTKERNELAPI VOID KeClearEvent(PRKEVENT Event);
NTKERNELAPI LONG KeResetEvent(PRKEVENT Event);
NTKERNELAPI LONG KeReadStateEvent(PRKEVENT Event);
NTKERNELAPI VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
NTKERNELAPI LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
NTKERNELAPI LONG KeReadStateMutex(PRKMUTEX Mutex);
// Waits on an event or mutex. Timeout: none = no limit; negative = relative in 100-ns units.
// A UserMode wait ends with STATUS_USER_APC when the requesting client goes away.
NTKERNELAPI NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                           BOOLEAN Alertable, PLARGE_INTEGER Timeout);
// Interval has the unit of the wait timeouts: -100000 is a relative delay of 10 ms. A zero
// interval may still sleep, as IoHandler::nextChange in standin/io_space.h describes.
NTKERNELAPI NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
NTKERNELAPI VOID ExInitializeFastMutex(PFAST_MUTEX FastMutex);
NTKERNELAPI VOID ExAcquireFastMutex(PFAST_MUTEX FastMutex);
NTKERNELAPI VOID ExReleaseFastMutex(PFAST_MUTEX FastMutex);

NTKERNELAPI VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
// The IRQL stored in OldIrql has to be handed back to KeReleaseSpinLock. Nested locks each need
// their own variable and are released in reverse order, or the wrong level is restored.
NTKERNELAPI VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
NTKERNELAPI VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
NTKERNELAPI KIRQL KeGetCurrentIrql();
NTKERNELAPI VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
NTKERNELAPI VOID KeLowerIrql(KIRQL NewIrql);

NTKERNELAPI LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
// Turns tick counts into time: ticks times this value gives 100-ns units. With an increment of
// 156250, 64 ticks are 10000000 units, or one second.
NTKERNELAPI ULONG KeQueryTimeIncrement();
#include <standin/kernel_runtime.h>  // KeQueryTickCount, _vsnprintf
NTKERNELAPI VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
NTKERNELAPI VOID KeStallExecutionProcessor(ULONG MicroSeconds);

// Returns the value after the change, as InterlockedDecrement does, so a reference count that
// reaches zero is seen by exactly one caller.
inline LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Returns the value before the addition, unlike InterlockedIncrement: adding 1 to 5 returns 5 and
// leaves 6.
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On a mismatch the builtin overwrites comparand with the value it found; on a match comparand
  // already equals the old value. Either way the function returns what the target held before, and
  // callers detect success by comparing that with their own comparand.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// ---------------------------------------------------------------------------------------------
// Pool
NTKERNELAPI PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
NTKERNELAPI PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
NTKERNELAPI VOID ExFreePoolWithTag(PVOID P, ULONG Tag);
NTKERNELAPI VOID ExFreePool(PVOID P);

inline void RtlZeroMemory(void* destination, SIZE_T length) { __builtin_memset(destination, 0, length); }
// Source and destination must not overlap; RtlMoveMemory handles overlapping ranges.
inline void RtlCopyMemory(void* destination, const void* source, SIZE_T length) {
  __builtin_memcpy(destination, source, length);
}
inline void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill) { __builtin_memset(destination, fill, length); }
inline void RtlMoveMemory(void* destination, const void* source, SIZE_T length) {
  __builtin_memmove(destination, source, length);
}

// ---------------------------------------------------------------------------------------------
// Device memory and register access; the PCI bus side
#include <wdm_io.h>
#include <wdm_pci.h>

// ---------------------------------------------------------------------------------------------
// Strings
NTKERNELAPI VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
NTKERNELAPI VOID RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString);
// With AllocateDestinationString TRUE the routine allocates the buffer, and the caller later
// releases it with RtlFreeUnicodeString. With FALSE the caller supplies Buffer and MaximumLength
// beforehand.
NTKERNELAPI NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                                  BOOLEAN AllocateDestinationString);
// The mirror case: an allocated result goes to RtlFreeAnsiString.
NTKERNELAPI NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString, PCUNICODE_STRING SourceString,
                                                  BOOLEAN AllocateDestinationString);
NTKERNELAPI NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString,
                                            BOOLEAN AllocateDestinationString);
NTKERNELAPI VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
NTKERNELAPI VOID RtlFreeAnsiString(PANSI_STRING AnsiString);
// Returns a signed ordering, with zero for equal strings, whereas RtlEqualUnicodeString returns
// TRUE for equal ones.
NTKERNELAPI LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
NTKERNELAPI BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
NTKERNELAPI WCHAR RtlUpcaseUnicodeChar(WCHAR SourceCharacter);

// ---------------------------------------------------------------------------------------------
// Memory descriptors. Page frames are pages of the host's shared arena, so that a view mapped
// into a client process is the same memory the driver reads and writes.
#define PAGE_SIZE 4096
// Must stay the base-2 logarithm of PAGE_SIZE (1 << 12 is 4096), since the helpers below mix
// shifts and masks.
#define PAGE_SHIFT 12
typedef ULONG_PTR PFN_NUMBER, *PPFN_NUMBER;

// With this flag or MDL_SOURCE_IS_NONPAGED_POOL set, MappedSystemVa is taken as valid by
// MmGetSystemAddressForMdlSafe.
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_PARTIAL 0x0010
#define MDL_PARTIAL_HAS_BEEN_MAPPED 0x0020
#define MDL_ALLOCATED_FIXED_SIZE 0x0008

// Describes a buffer as a page base, an offset into the first page, a byte count and a trailing
// array of page frames. Because of that array an MDL cannot be copied by plain assignment, and its
// memory must be sized for the pages it spans.
typedef struct _MDL {
  struct _MDL* Next;
  SHORT Size;  // bytes of this header plus the page-frame array
  SHORT MdlFlags;
  ULONG Reserved;
  PVOID Process;
  PVOID MappedSystemVa;
  PVOID StartVa;  // page base of the described range
  ULONG ByteCount;
  ULONG ByteOffset;
  // followed by one PFN_NUMBER per spanned page
} MDL, *PMDL;
// The page-frame array starts directly behind the header, so the header's size decides where every
// frame number is found.
static_assert(sizeof(MDL) == 48 && offsetof(MDL, ByteCount) == 40);

// mdl + 1 steps over the whole header to the first frame number. The array must have been
// allocated with the MDL, and its entry count comes from ADDRESS_AND_SIZE_TO_SPAN_PAGES.
inline PPFN_NUMBER MmGetMdlPfnArray(PMDL mdl) { return reinterpret_cast<PPFN_NUMBER>(mdl + 1); }
inline ULONG MmGetMdlByteCount(const MDL* mdl) { return mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(const MDL* mdl) { return mdl->ByteOffset; }
// The address the MDL was built for, which may belong to another address space. To access the
// data, use MmGetSystemAddressForMdlSafe.
inline PVOID MmGetMdlVirtualAddress(const MDL* mdl) {
  return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset;
}
inline SIZE_T ADDRESS_AND_SIZE_TO_SPAN_PAGES(const void* va, SIZE_T size) {
  const ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(va) & (PAGE_SIZE - 1);
  // Counts pages touched, not pages' worth of bytes: two bytes at 0x1FFF give (4095 + 2 + 4095) >>
  // 12 = 2. A size of zero gives 0 at an aligned address but 1 at an unaligned one.
  return (offset + size + PAGE_SIZE - 1) >> PAGE_SHIFT;
}
// Rounds down: 0x12345 becomes 0x12000, and BYTE_OFFSET yields the remaining 0x345.
inline PVOID PAGE_ALIGN(const void* va) {
  return reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(va) & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1));
}
inline ULONG BYTE_OFFSET(const void* va) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(va) & (PAGE_SIZE - 1)); }
// Rounds up: 4096 stays 4096, 4097 becomes 8192 and 0 stays 0.
inline SIZE_T ROUND_TO_PAGES(SIZE_T size) { return (size + PAGE_SIZE - 1) & ~static_cast<SIZE_T>(PAGE_SIZE - 1); }

NTKERNELAPI SIZE_T MmSizeOfMdl(PVOID Base, SIZE_T Length);
// Fills the header and leaves the page-frame array untouched, so the frames still have to be
// supplied before the MDL can be mapped. The memory behind mdl must already have room for the
// array.
inline void MmInitializeMdl(PMDL mdl, PVOID baseVa, SIZE_T length) {
  mdl->Next = nullptr;
  // A buffer spanning two pages gives 48 + 2 * 8 = 64 bytes. SHORT can hold the result for up to
  // 4089 pages.
  mdl->Size = static_cast<SHORT>(sizeof(MDL) + sizeof(PFN_NUMBER) * ADDRESS_AND_SIZE_TO_SPAN_PAGES(baseVa, length));
  mdl->MdlFlags = 0;
  mdl->Reserved = 0;
  mdl->Process = nullptr;
  mdl->MappedSystemVa = nullptr;
  mdl->StartVa = PAGE_ALIGN(baseVa);
  mdl->ByteCount = static_cast<ULONG>(length);
  mdl->ByteOffset = BYTE_OFFSET(baseVa);
}
// Release the result with IoFreeMdl. It describes the buffer but does not fill in the page frames;
// for nonpaged memory MmBuildMdlForNonPagedPool does that next.
NTKERNELAPI PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                               struct _IRP* Irp);
NTKERNELAPI VOID IoFreeMdl(PMDL Mdl);
NTKERNELAPI VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
// TargetMdl describes a part of the range of SourceMdl, so VirtualAddress and Length must lie
// inside the source, and the target needs room for the frames of that part.
NTKERNELAPI VOID IoBuildPartialMdl(PMDL SourceMdl, PMDL TargetMdl, PVOID VirtualAddress, ULONG Length);
NTKERNELAPI PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
NTKERNELAPI VOID MmFreeContiguousMemory(PVOID BaseAddress);
// May grant fewer bytes than asked for, so the caller checks MmGetMdlByteCount as well as null.
// limitPagesForMdl lets tests provoke the short case.
NTKERNELAPI PMDL MmAllocatePagesForMdl(PHYSICAL_ADDRESS LowAddress, PHYSICAL_ADDRESS HighAddress,
                                       PHYSICAL_ADDRESS SkipBytes, SIZE_T TotalBytes);
// Frees the pages but not the MDL itself, which the driver releases separately with ExFreePool.
NTKERNELAPI VOID MmFreePagesFromMdl(PMDL MemoryDescriptorList);
// KernelMode: a host address, or none on failure. UserMode: maps into the requesting client
// process and answers the client's address; on failure it answers none (the driver reports -52000).
NTKERNELAPI PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                               MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress,
                                               ULONG BugCheckOnFailure, ULONG Priority);
// BaseAddress is the address that the mapping call returned. A user-mode mapping has to be undone
// in the context of the process it was made for.
NTKERNELAPI VOID MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
inline PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
  // An MDL that already has a system address returns it without making a second mapping, so
  // repeated calls get the same pointer.
  if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
  // FALSE asks for a null result instead of a bug check when mapping fails, so callers must test
  // the returned address.
  return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

// ---------------------------------------------------------------------------------------------
// Objects referenced by handle (only events of the requesting process exist here)
typedef struct _OBJECT_TYPE* POBJECT_TYPE;
// A pointer to the type pointer: drivers pass *ExEventObjectType to ObReferenceObjectByHandle.
// Within extern "C" on a single declaration this declares the variable without defining it.
NTKERNELAPI POBJECT_TYPE* ExEventObjectType;
#define EVENT_MODIFY_STATE 0x0002
#define SYNCHRONIZE 0x00100000
// On success the caller owns one reference, which keeps the object usable after the client closes
// its handle, and gives it back with ObDereferenceObject.
NTKERNELAPI NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                               KPROCESSOR_MODE AccessMode, PVOID* Object, PVOID HandleInformation);
NTKERNELAPI VOID ObDereferenceObject(PVOID Object);
#define ObfDereferenceObject ObDereferenceObject

// ---------------------------------------------------------------------------------------------
// User memory of the requesting process. These replace probing and copying under an exception
// guard: the copy is done by the client on the host's request and answers
// STATUS_ACCESS_VIOLATION for an inaccessible range (nothing of the destination is changed then).
NTKERNELAPI NTSTATUS StandinCopyFromUser(PVOID Destination, const VOID* UserSource, SIZE_T Length);
NTKERNELAPI NTSTATUS StandinCopyToUser(PVOID UserDestination, const VOID* Source, SIZE_T Length);

// ---------------------------------------------------------------------------------------------
// I/O manager
#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
// The highest index, not a count: tables indexed by major function need one element more.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_DEVICE_RELATIONS 0x07
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_SURPRISE_REMOVAL 0x17

// Minor codes have meaning only together with their major code: 0x02 is IRP_MN_SET_POWER under
// IRP_MJ_POWER but IRP_MN_REMOVE_DEVICE under IRP_MJ_PNP.
#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_SECURE_OPEN 0x00000100
// A device sets this or DO_DIRECT_IO to choose how reads and writes reach it: through SystemBuffer
// or through MdlAddress. Control requests ignore both and follow the method bits of their code.
#define DO_BUFFERED_IO 0x00000004
#define DO_DIRECT_IO 0x00000010
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_POWER_PAGABLE 0x00002000

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
// Packs the method into bits 0-1, the function into bits 2-13, the access into bits 14-15 and the
// device type above. Device type 0x22, function 0x800, METHOD_BUFFERED and FILE_ANY_ACCESS give
// 0x222000.
#define CTL_CODE(DeviceType, Function, Method, Access) \
  ((static_cast<ULONG>(DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define METHOD_FROM_CTL_CODE(ctrlCode) (static_cast<ULONG>((ctrlCode) & 3))

// Information depends on the request; for transfers it is the number of bytes moved. Status
// occupies only half of the union, so writing it does not set all of Pointer.
typedef struct _IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IRP;
struct _FILE_OBJECT;
typedef struct _CM_RESOURCE_LIST CM_RESOURCE_LIST, *PCM_RESOURCE_LIST;  // resources: with the PCI bus
typedef struct _DEVICE_CAPABILITIES DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;

// Common head of bus interfaces: a specific interface begins with these same fields and appends
// its own routines, with Size covering the whole. InterfaceDereference must be called with Context
// once the driver is done.
typedef struct _INTERFACE {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  VOID (*InterfaceReference)(PVOID Context);
  VOID (*InterfaceDereference)(PVOID Context);
} INTERFACE, *PINTERFACE;

typedef enum _SYSTEM_POWER_STATE { PowerSystemUnspecified = 0, PowerSystemWorking = 1, PowerSystemShutdown = 6 } SYSTEM_POWER_STATE;
typedef enum _DEVICE_POWER_STATE { PowerDeviceUnspecified = 0, PowerDeviceD0 = 1, PowerDeviceD3 = 4 } DEVICE_POWER_STATE;
typedef enum _POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 } POWER_STATE_TYPE;
// Nothing in the union says which member is valid; the Type beside it in the Power parameters
// does. PowerSystemWorking and PowerDeviceD0 are both 1, so reading the wrong member can go
// unnoticed.
typedef union _POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
} POWER_STATE;

// Returning STATUS_MORE_PROCESSING_REQUIRED halts completion and leaves the IRP with the driver,
// which must complete or free it later. With other results completion goes on up the stack.
typedef NTSTATUS (*PIO_COMPLETION_ROUTINE)(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp, PVOID Context);
typedef NTSTATUS (*PDRIVER_DISPATCH)(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
typedef NTSTATUS (*PDRIVER_ADD_DEVICE)(struct _DRIVER_OBJECT* DriverObject, struct _DEVICE_OBJECT* PhysicalDeviceObject);
typedef VOID (*PDRIVER_UNLOAD)(struct _DRIVER_OBJECT* DriverObject);
typedef NTSTATUS (*PDRIVER_INITIALIZE)(struct _DRIVER_OBJECT* DriverObject, PUNICODE_STRING RegistryPath);

// Bits of IO_STACK_LOCATION.Control: the first records IoMarkIrpPending, the other three select
// the outcomes for which a completion routine runs.
#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

// One driver's share of an IRP: the request code and its parameters, plus the completion routine
// that the driver above registered.
typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  // The members overlap, so MajorFunction, and for some requests MinorFunction, must be checked
  // before one is read.
  union {
    struct {
      ACCESS_MASK DesiredAccess;
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
    } Create;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      // For METHOD_NEITHER this is the client's own input address; it has to be fetched with
      // StandinCopyFromUser, not dereferenced.
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      const GUID* InterfaceType;
      USHORT Size;
      USHORT Version;
      PINTERFACE Interface;
      PVOID InterfaceSpecificData;
    } QueryInterface;
    struct {
      PDEVICE_CAPABILITIES Capabilities;
    } DeviceCapabilities;
    struct {
      PCM_RESOURCE_LIST AllocatedResources;
      // Can be null, as ResourceLayout::NoTranslated in standin/pci_bus.h shows, so a start
      // handler checks it before walking the list.
      PCM_RESOURCE_LIST AllocatedResourcesTranslated;
    } StartDevice;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      POWER_STATE State;
      ULONG ShutdownType;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  struct _DEVICE_OBJECT* DeviceObject;
  struct _FILE_OBJECT* FileObject;
  // This member and Context must stay last: IoCopyCurrentIrpStackLocationToNext copies what lies
  // before them, and a field added behind them would not reach the next driver.
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

// A request travelling down a device stack. Its header is shared by all the drivers, while each
// driver reads its own IO_STACK_LOCATION from the array behind it.
typedef struct _IRP {
  SHORT Type;
  USHORT Size;
  ULONG Flags;
  // Describes the caller's data buffer for direct I/O.
  PMDL MdlAddress;
  union {
    struct _IRP* MasterIrp;
    // For buffered control requests input and output share this one buffer, so input has to be
    // read before output is written over it.
    PVOID SystemBuffer;
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  // Counts down as the IRP descends: with a StackCount of 3 it starts at 4 and the top driver sees
  // 3. It moves in step with CurrentStackLocation.
  CHAR CurrentLocation;  // 1 .. StackCount; StackCount + 1 before the first IoCallDriver
  BOOLEAN Cancel;
  UCHAR Reserved[3];
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID UserBuffer;
  struct {
    struct {
      PIO_STACK_LOCATION CurrentStackLocation;
      struct _FILE_OBJECT* OriginalFileObject;
    } Overlay;
  } Tail;
  PVOID HostContext;  // owned by the stand-in's I/O manager
  ULONG RequestorProcessId;
  ULONG Reserved2;
  // followed by StackCount IO_STACK_LOCATIONs
} IRP, *PIRP;

typedef struct _DEVICE_OBJECT {
  SHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  struct _DRIVER_OBJECT* DriverObject;
  struct _DEVICE_OBJECT* NextDevice;
  // The device attached directly above this one, or null at the top of the stack. Following it
  // upwards finds where new requests enter.
  struct _DEVICE_OBJECT* AttachedDevice;
  PIRP CurrentIrp;
  ULONG Flags;
  ULONG Characteristics;
  // Per-device storage of the driver, with the size passed to IoCreateDevice; it goes away with
  // the device object.
  PVOID DeviceExtension;
  ULONG DeviceType;
  // How many stack locations an IRP needs to pass this device and those below it, so attaching to
  // a lower device makes it one more than that device's.
  CCHAR StackSize;
  UCHAR Reserved[3];
  PVOID HostContext;  // owned by the stand-in (bus data of a physical device object)
} DEVICE_OBJECT, *PDEVICE_OBJECT;

typedef struct _DRIVER_EXTENSION {
  struct _DRIVER_OBJECT* DriverObject;
  // Set by DriverEntry and called for each physical device the driver should serve; it creates a
  // device object and attaches it to the stack.
  PDRIVER_ADD_DEVICE AddDevice;
  ULONG Count;
  UNICODE_STRING ServiceKeyName;
} DRIVER_EXTENSION, *PDRIVER_EXTENSION;

typedef struct _DRIVER_OBJECT {
  SHORT Type;
  SHORT Size;
  PDEVICE_OBJECT DeviceObject;
  ULONG Flags;
  PVOID DriverStart;
  ULONG DriverSize;
  PDRIVER_EXTENSION DriverExtension;
  UNICODE_STRING DriverName;
  PDRIVER_INITIALIZE DriverInit;
  PDRIVER_UNLOAD DriverUnload;
  // Indexed by the IRP_MJ_ codes. The highest is 0x1b, so there are 28 slots.
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

typedef struct _FILE_OBJECT {
  SHORT Type;
  SHORT Size;
  PDEVICE_OBJECT DeviceObject;
  // FsContext and FsContext2 are free for the driver's per-open state. Requests on the same handle
  // carry the same file object, so state stored at create is found again until close.
  PVOID FsContext;
  PVOID FsContext2;
  BOOLEAN ReadAccess;
  BOOLEAN WriteAccess;
  BOOLEAN DeleteAccess;
  UCHAR Reserved;
  ULONG Flags;
  UNICODE_STRING FileName;  // what follows the device path in the opened name, e.g. "\00"
  PVOID HostContext;
} FILE_OBJECT, *PFILE_OBJECT;

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation; }
// The array is used from its end downwards, so the next lower driver's location is at the smaller
// address. The lowest driver, at CurrentLocation 1, has no next location.
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }
// Cancels the step that IoCallDriver is about to make, so the lower driver receives this driver's
// own location: from 2 to 3, and back to 2 in the call. Do not combine it with
// IoSetCompletionRoutine, which would then overwrite the routine registered by the driver above.
inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
  irp->CurrentLocation++;
  irp->Tail.Overlay.CurrentStackLocation++;
}
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  // Stops before CompletionRoutine and Context: copying them would make the upper driver's routine
  // run twice.
  RtlCopyMemory(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
  // The copied bytes include Control, whose pending and invoke bits belong to this driver's
  // location and must not carry over.
  next->Control = 0;
}
// Registers a routine in the next location, to run when the lower drivers complete the IRP. Call
// it after IoCopyCurrentIrpStackLocationToNext, which clears the Control bits set here, and before
// IoCallDriver.
inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                                   BOOLEAN onError, BOOLEAN onCancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  // Starts from zero so that bits left by an earlier use cannot add outcomes the caller did not
  // ask for.
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}
// A dispatch routine that marks the IRP pending must also return STATUS_PENDING. Mark it before
// queueing it or handing it on, because another thread may complete it at once.
inline void IoMarkIrpPending(PIRP irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }

NTKERNELAPI NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                                    ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                    PDEVICE_OBJECT* DeviceObject);
NTKERNELAPI VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
// Returns the device that was on top before, which is where requests are to be forwarded and need
// not be TargetDevice. It is null on failure.
NTKERNELAPI PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
// Takes the lower device that IoAttachDeviceToDeviceStack returned, not the driver's own device.
NTKERNELAPI VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice);
// Passes ownership of the IRP down. Afterwards the caller must not touch it, unless a completion
// routine has held it back.
NTKERNELAPI NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// IoStatus must be set beforehand, since the IRP may be freed during this call.
NTKERNELAPI VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
NTKERNELAPI PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
NTKERNELAPI VOID IoFreeIrp(PIRP Irp);
// The I/O manager frees this IRP on completion, so the caller does not call IoFreeIrp. If
// IoCallDriver returns STATUS_PENDING, wait on Event before reading IoStatusBlock; both must stay
// valid until then.
NTKERNELAPI PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer,
                                              ULONG Length, PLARGE_INTEGER StartingOffset, PKEVENT Event,
                                              PIO_STATUS_BLOCK IoStatusBlock);
NTKERNELAPI ULONG IoGetRequestorProcessId(PIRP Irp);
NTKERNELAPI HANDLE PsGetCurrentProcessId();
NTKERNELAPI HANDLE PsGetCurrentThreadId();
// Power IRPs take the same path as others here, so the stack-location rules above apply to them
// unchanged.
#define PoCallDriver IoCallDriver
NTKERNELAPI VOID PoStartNextPowerIrp(PIRP Irp);

#include <wdm_power.h>

// Remove locks
typedef struct _IO_REMOVE_LOCK {
  BOOLEAN Removed;
  UCHAR Reserved[3];
  LONG IoCount;
  KEVENT RemoveEvent;
} IO_REMOVE_LOCK, *PIO_REMOVE_LOCK;
NTKERNELAPI VOID IoInitializeRemoveLock(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes,
                                        ULONG HighWatermark);
// Fails with STATUS_DELETE_PENDING once removal has begun; the request is then completed with that
// status and no release is due. Each success needs one IoReleaseRemoveLock.
NTKERNELAPI NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK RemoveLock, PVOID Tag);
NTKERNELAPI VOID IoReleaseRemoveLock(PIO_REMOVE_LOCK RemoveLock, PVOID Tag);
// Used by the remove handler: it gives up the handler's own acquisition, turns away new ones and
// waits until the others are released. Only then may the device extension, which usually holds the
// lock, be deleted.
NTKERNELAPI VOID IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK RemoveLock, PVOID Tag);

// Work items
typedef struct _IO_WORKITEM* PIO_WORKITEM;
typedef VOID (*PIO_WORKITEM_ROUTINE)(PDEVICE_OBJECT DeviceObject, PVOID Context);
NTKERNELAPI PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject);
// Call it when the item is no longer queued; the worker routine itself may free its item.
NTKERNELAPI VOID IoFreeWorkItem(PIO_WORKITEM IoWorkItem);
NTKERNELAPI VOID IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine,
                                 WORK_QUEUE_TYPE QueueType, PVOID Context);

// Device properties of a physical device object
typedef enum _DEVICE_REGISTRY_PROPERTY {
  DevicePropertyDeviceDescription = 0,
  DevicePropertyHardwareID = 1,
  DevicePropertyCompatibleIDs = 2,
  DevicePropertyLocationInformation = 10,
  DevicePropertyBusNumber = 14,
  DevicePropertyEnumeratorName = 15,
  DevicePropertyAddress = 16,
} DEVICE_REGISTRY_PROPERTY;
// If the buffer is too small the status is STATUS_BUFFER_TOO_SMALL and ResultLength tells the size
// needed, so callers can query first and allocate afterwards.
NTKERNELAPI NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                                         ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength);

// Device interfaces
NTKERNELAPI NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                               PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName);
// Takes the link that IoRegisterDeviceInterface produced. Registration leaves the interface
// disabled, so clients find it after this call with TRUE. The driver frees the link's buffer with
// RtlFreeUnicodeString.
NTKERNELAPI NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);

// ---------------------------------------------------------------------------------------------
// Registry (one store with the Win32 stand-in)
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
// Contains KEY_QUERY_VALUE (0x1) and KEY_ENUMERATE_SUB_KEYS (0x8); KEY_WRITE likewise contains
// KEY_SET_VALUE and KEY_CREATE_SUB_KEY.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define DELETE 0x00010000
#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_KERNEL_HANDLE 0x00000200

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;
// Stores the name pointer, not a copy, so the string must outlive the open or create call. With a
// null root the name is a full path; otherwise it is relative to that key.
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE root, PVOID security) {
  attributes->Length = sizeof(OBJECT_ATTRIBUTES);
  attributes->RootDirectory = root;
  attributes->ObjectName = name;
  attributes->Attributes = flags;
  attributes->SecurityDescriptor = security;
  attributes->SecurityQualityOfService = nullptr;
}

NTKERNELAPI NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType,
                                             ACCESS_MASK DesiredAccess, PHANDLE DevInstRegKey);
NTKERNELAPI NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING SymbolicLinkName, ACCESS_MASK DesiredAccess,
                                                      PHANDLE DeviceInterfaceKey);
NTKERNELAPI NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// Opens the key if it exists already; Disposition tells which happened, through
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
NTKERNELAPI NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                                 ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition);
// Needs a handle opened with DELETE access, and that handle must still be closed with ZwClose.
NTKERNELAPI NTSTATUS ZwDeleteKey(HANDLE KeyHandle);
// DataSize is in bytes and, for REG_SZ, includes the terminator: "abc" takes 8.
NTKERNELAPI NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type,
                                   PVOID Data, ULONG DataSize);
NTKERNELAPI NTSTATUS ZwClose(HANDLE Handle);

// Debug output
NTKERNELAPI ULONG DbgPrint(PCSTR Format, ...) __attribute__((format(printf, 1, 2)));
NTKERNELAPI VOID DbgBreakPoint();
