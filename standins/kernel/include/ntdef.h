// Basic kernel types, declared here with fixed widths: ULONG and LONG are 32-bit, WCHAR is UTF-16.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(STANDIN_KERNEL_BUILD)
// C linkage keeps the routine names unmangled, and default visibility keeps them exported even
// when the library is compiled with hidden symbols, so a driver loaded at run time can bind to
// them.
#define NTKERNELAPI extern "C" __attribute__((visibility("default")))
#else
#define NTKERNELAPI extern "C"
#endif
// A driver library marks its entry point with this so the device host can find it.
#define STANDIN_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

#define IN
#define OUT
#define OPTIONAL
#define VOID void
#define NTAPI
#define FORCEINLINE inline

typedef void* PVOID;
typedef std::uint8_t UCHAR, *PUCHAR;
typedef char CHAR, *PCHAR, *PSTR;
typedef const char* PCSTR;
typedef std::int8_t CCHAR;
typedef std::uint16_t USHORT, *PUSHORT;
typedef std::int16_t SHORT;
// Fixed at 32 bits because long is 64 bits wide on 64-bit Linux; a plain long would change
// structure layouts and the wrap-around of counters.
typedef std::uint32_t ULONG, *PULONG;
typedef std::int32_t LONG, *PLONG;
typedef std::uint64_t ULONG64, ULONGLONG, *PULONG64;
typedef std::int64_t LONG64, LONGLONG;
typedef std::uintptr_t ULONG_PTR, *PULONG_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::size_t SIZE_T, *PSIZE_T;
typedef std::uint8_t BOOLEAN, *PBOOLEAN;
// char16_t rather than wchar_t, which is 32 bits wide on Linux. String literals for these types
// therefore need the u"..." prefix, not L"...".
typedef char16_t WCHAR, *PWCHAR, *PWSTR;
typedef const char16_t* PCWSTR;
typedef std::int32_t NTSTATUS;
typedef void* HANDLE, **PHANDLE;
typedef UCHAR KIRQL, *PKIRQL;
typedef CCHAR KPROCESSOR_MODE;
typedef ULONG ACCESS_MASK;
typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;
typedef LONG KPRIORITY;

static_assert(sizeof(ULONG) == 4 && sizeof(LONG) == 4 && sizeof(USHORT) == 2 && sizeof(WCHAR) == 2);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Both views share the same eight bytes, low half first as on a little-endian machine. The sign
// lives in HighPart: a QuadPart of -10000 reads as LowPart 0xFFFFD8F0 and HighPart -1.
typedef union _LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER, PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;
static_assert(sizeof(LARGE_INTEGER) == 8);

// Both lengths count bytes, not characters: the three characters of "abc" give a Length of 6. Code
// must not look for a terminator in Buffer, since none is promised.
typedef struct _UNICODE_STRING {
  USHORT Length;         // bytes, without a terminator
  USHORT MaximumLength;  // bytes
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;
// The two USHORTs fill 4 bytes and 4 bytes of padding align the pointer at 8, so this holds for
// 64-bit builds.
static_assert(offsetof(UNICODE_STRING, Buffer) == 8 && sizeof(UNICODE_STRING) == 16);

typedef struct _STRING {
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
} STRING, ANSI_STRING, *PANSI_STRING, *PSTRING;
typedef const ANSI_STRING* PCANSI_STRING;

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
  ULONG Data1;
  USHORT Data2;
  USHORT Data3;
  UCHAR Data4[8];
} GUID;
#endif
typedef const GUID* LPCGUID;
typedef GUID* LPGUID;
// 4 + 2 + 2 + 8 bytes with no padding, so two GUIDs can be compared as raw memory.
static_assert(sizeof(GUID) == 16);

// Link of a circular, doubly linked list, embedded in the records it chains. The head is a bare
// link of the same type, so insertion and removal need no null checks.
typedef struct _LIST_ENTRY {
  struct _LIST_ENTRY* Flink;
  struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

// An empty list is a head that points to itself both ways. This must run before any other list
// routine, since they all follow these pointers.
inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
// Returns TRUE when the list is empty afterwards: both neighbours are then the head. The removed
// entry keeps its old links, so removing it a second time would write through stale pointers.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
  PLIST_ENTRY next = entry->Flink;
  PLIST_ENTRY prev = entry->Blink;
  prev->Flink = next;
  next->Blink = prev;
  return next == prev;
}
// On an empty list this returns the head itself, not null, so callers test IsListEmpty first.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  entry->Flink = head;
  entry->Blink = head->Blink;
  // The old tail is reached through head->Blink, so that pointer may be replaced only after this
  // step.
  head->Blink->Flink = entry;
  head->Blink = entry;
}
inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  entry->Flink = head->Flink;
  entry->Blink = head;
  // Uses head->Flink while it still names the old first entry; swapping this with the next line
  // would lose that entry.
  head->Flink->Blink = entry;
  head->Flink = entry;
}

// Steps back from an embedded member to its record: a member at offset 16 with address 0x1010
// gives a record at 0x1000. The type and field must match the real container, as nothing checks
// them at run time.
#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// Tests the sign bit, so 0x8 warnings and 0xC errors both fail. STATUS_PENDING, STATUS_TIMEOUT and
// STATUS_USER_APC are positive and pass, so wait results need comparing by value.
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

// Status values the stand-in and its drivers use.
#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000)
// The same value as STATUS_SUCCESS, so the two cannot both be case labels of one switch.
#define STATUS_WAIT_0 static_cast<NTSTATUS>(0x00000000)
#define STATUS_USER_APC static_cast<NTSTATUS>(0x000000C0)
#define STATUS_ALERTED static_cast<NTSTATUS>(0x00000101)
#define STATUS_TIMEOUT static_cast<NTSTATUS>(0x00000102)
#define STATUS_PENDING static_cast<NTSTATUS>(0x00000103)
#define STATUS_MORE_PROCESSING_REQUIRED static_cast<NTSTATUS>(0xC0000016)
#define STATUS_DEVICE_BUSY static_cast<NTSTATUS>(0x80000011)
#define STATUS_BUFFER_OVERFLOW static_cast<NTSTATUS>(0x80000005)
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001)
#define STATUS_NOT_IMPLEMENTED static_cast<NTSTATUS>(0xC0000002)
#define STATUS_ACCESS_VIOLATION static_cast<NTSTATUS>(0xC0000005)
#define STATUS_INVALID_HANDLE static_cast<NTSTATUS>(0xC0000008)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000D)
#define STATUS_NO_SUCH_DEVICE static_cast<NTSTATUS>(0xC000000E)
#define STATUS_INVALID_DEVICE_REQUEST static_cast<NTSTATUS>(0xC0000010)
#define STATUS_END_OF_FILE static_cast<NTSTATUS>(0xC0000011)
#define STATUS_NO_MEMORY static_cast<NTSTATUS>(0xC0000017)
#define STATUS_ACCESS_DENIED static_cast<NTSTATUS>(0xC0000022)
#define STATUS_BUFFER_TOO_SMALL static_cast<NTSTATUS>(0xC0000023)
#define STATUS_OBJECT_TYPE_MISMATCH static_cast<NTSTATUS>(0xC0000024)
#define STATUS_OBJECT_NAME_NOT_FOUND static_cast<NTSTATUS>(0xC0000034)
#define STATUS_OBJECT_PATH_SYNTAX_BAD static_cast<NTSTATUS>(0xC000003B)
#define STATUS_OBJECT_NAME_COLLISION static_cast<NTSTATUS>(0xC0000035)
#define STATUS_DELETE_PENDING static_cast<NTSTATUS>(0xC0000056)
#define STATUS_INSUFFICIENT_RESOURCES static_cast<NTSTATUS>(0xC000009A)
#define STATUS_DEVICE_DATA_ERROR static_cast<NTSTATUS>(0xC000009C)
#define STATUS_DEVICE_NOT_CONNECTED static_cast<NTSTATUS>(0xC000009D)
#define STATUS_DEVICE_NOT_READY static_cast<NTSTATUS>(0xC00000A3)
#define STATUS_IO_TIMEOUT static_cast<NTSTATUS>(0xC00000B5)
#define STATUS_NOT_SUPPORTED static_cast<NTSTATUS>(0xC00000BB)
#define STATUS_INTERNAL_ERROR static_cast<NTSTATUS>(0xC00000E5)
#define STATUS_INVALID_PARAMETER_2 static_cast<NTSTATUS>(0xC00000F0)
#define STATUS_CANCELLED static_cast<NTSTATUS>(0xC0000120)
#define STATUS_FILE_CLOSED static_cast<NTSTATUS>(0xC0000128)
#define STATUS_DRIVER_INTERNAL_ERROR static_cast<NTSTATUS>(0xC0000183)
#define STATUS_IO_DEVICE_ERROR static_cast<NTSTATUS>(0xC0000185)
#define STATUS_DEVICE_REMOVED static_cast<NTSTATUS>(0xC00002B6)
#define STATUS_INSUFFICIENT_POWER static_cast<NTSTATUS>(0xC00002DE)
#define STATUS_RESOURCE_IN_USE static_cast<NTSTATUS>(0xC0000708)
