// Windows API subset of the stand-in: types, constants and the kernel32/advapi32 calls the
// system uses. Written for Linux hosts: DWORD/LONG/ULONG are 32-bit, WCHAR is UTF-16 (char16_t).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <winerror.h>

// Keeps the symbol exported from the shared library even when it is built with hidden visibility
// as the default.
#define STANDIN_WIN32_API __attribute__((visibility("default")))
// C linkage gives unmangled names, so such functions cannot be overloaded; hence the separate A
// and W forms. The calling-convention macros after it are empty, because the host uses one
// convention for these calls.
#define WINBASEAPI extern "C" STANDIN_WIN32_API
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define CONST const
#define VOID void

// ---- Basic types -------------------------------------------------------------------------------
typedef std::uint8_t BYTE;
typedef std::uint8_t UCHAR;
typedef std::uint8_t BOOLEAN;
typedef char CHAR;
typedef std::int16_t SHORT;
typedef std::uint16_t WORD;
typedef std::uint16_t USHORT;
typedef std::int32_t INT;
typedef std::uint32_t UINT;
// An integer, not bool: any non-zero value is true, so test it against FALSE or directly. A value
// of 2 is true but does not equal TRUE.
typedef std::int32_t BOOL;
// Fixed at 32 bits because long has 64 bits on a 64-bit Linux host. Printing a LONG therefore
// takes %d, not %ld.
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
// On 64-bit Linux std::int64_t is long, not long long. The sizes agree but the types do not, so
// %lld draws a format warning and a long long* does not convert to LONGLONG*.
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef std::uint64_t DWORD64;
typedef std::uint64_t DWORDLONG;
typedef std::int8_t INT8;
typedef std::uint8_t UINT8;
typedef std::int16_t INT16;
typedef std::uint16_t UINT16;
typedef std::int32_t INT32;
typedef std::uint32_t UINT32;
typedef std::int64_t INT64;
typedef std::uint64_t UINT64;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef std::size_t SIZE_T;
typedef std::intptr_t SSIZE_T;
// Text literals for WCHAR are written u"...". An L"..." literal has wchar_t units, 32 bits wide on
// Linux, and does not convert.
typedef char16_t WCHAR;
typedef LONG LSTATUS;
typedef int errno_t;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef WORD* PWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef ULONG* PULONG;
typedef ULONG_PTR* PULONG_PTR;
typedef CHAR* PSTR;
typedef CHAR* LPSTR;
typedef const CHAR* PCSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* LPCWSTR;

// An untyped pointer: any object pointer converts to it silently, so the compiler cannot tell an
// event from a file or a find handle.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Declared but not defined here. The tag types make HINSTANCE, HKEY and HWND distinct pointer
// types, so passing one for another does not compile, unlike the HANDLE family.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
struct HWND__;
typedef HWND__* HWND;
typedef HANDLE HLOCAL;
typedef HANDLE HGLOBAL;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
// void (*)() rather than INT_PTR (*)(): casts of it to a real signature stay warning-free.
typedef void (*FARPROC)();
typedef DWORD LCID;
typedef WORD LANGID;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// Not null, so a plain if (handle) treats it as valid. The reinterpret_cast also keeps it out of
// constant expressions, such as case labels.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// For 0x12345678 LOWORD gives 0x5678 and HIWORD 0x1234. Going through DWORD_PTR lets 64-bit
// message parameters be passed; bits above 31 are dropped.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
// The sublanguage sits above the 10 bits of the primary language: English with the US sublanguage
// is (1 << 10) | 9 = 0x409.
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01

// ---- Structures (layouts as on 64-bit Windows) -------------------------------------------------
typedef union _LARGE_INTEGER {
  // Anonymous structs are a compiler extension in C++; __extension__ keeps pedantic builds quiet
  // about them. The named member u overlays the same bytes for code that avoids the extension.
  __extension__ struct {
    DWORD LowPart;
    LONG HighPart;
  };
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  // On a little-endian host LowPart is the lower half: a QuadPart of 0x0000000100000002 reads as
  // HighPart 1 and LowPart 2.
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
static_assert(sizeof(LARGE_INTEGER) == 8);

// Differs from LARGE_INTEGER in that HighPart and QuadPart are unsigned, which suits file times
// and sizes joined from two DWORDs.
typedef union _ULARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
static_assert(sizeof(ULARGE_INTEGER) == 8);

// Two DWORDs need 4-byte alignment only, so a FILETIME must not be read through a ULONGLONG
// pointer. Copy the halves into a ULARGE_INTEGER, or compute (high << 32) | low after widening
// high to 64 bits.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
static_assert(sizeof(FILETIME) == 8);

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
// Eight WORDs without padding; the order is year, month, day of week, day, so the weekday stands
// before the day of the month.
static_assert(sizeof(SYSTEMTIME) == 16);

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  // Offset and OffsetHigh share their 8 bytes with Pointer, so writing one form overwrites the
  // other.
  __extension__ union {
    __extension__ struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
static_assert(sizeof(OVERLAPPED) == 32);
// 8 + 8 bytes of internal words and the 8-byte union put the event at 24; its own 8 bytes give the
// total of 32.
static_assert(offsetof(OVERLAPPED, hEvent) == 24);

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
// 4 bytes of padding follow nLength to align the pointer, and 4 more follow bInheritHandle: 4 + 4
// + 8 + 4 + 4 = 24.
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);

typedef struct _GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
} GUID, *LPGUID;
typedef const GUID* LPCGUID;
// IID and CLSID are the same type as GUID, so functions cannot be overloaded on them and the
// compiler does not notice one passed for the other.
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static_assert(sizeof(GUID) == 16);

// Compares field by field and stops at the first difference; the three leading fields are checked
// before the byte loop.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
// Lets GUIDs be compared with == and serves standard algorithms such as std::find. It covers IID
// and CLSID as well, being the same type.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)

// The base COM interface. Objects are released through Release(), never deleted by callers.
struct IUnknown {
  // These three take the first virtual-table slots, in this order, and derived interfaces append
  // theirs. Reordering or inserting a method breaks modules that were built against the old order.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Protected, so delete through an IUnknown* does not compile. It is not virtual because a
  // virtual destructor would add entries to the table that COM callers index.
  ~IUnknown() = default;
};

// Critical section: opaque storage for a recursive lock (no allocation, never leaks).
typedef struct _RTL_CRITICAL_SECTION {
  // The lock's state lives in these bytes: its implementation must fit into 64 bytes at 16-byte
  // alignment. Changing the size changes the layout of each structure that embeds a section. Do
  // not copy or move a section in use.
  alignas(16) unsigned char Opaque[64];
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

// A thread function returns a DWORD, 32 bits wide, so a pointer does not fit into the exit code on
// a 64-bit host.
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes before the low one. The size is (high << 32) | low, with high widened to
  // 64 bits before the shift.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
// Attributes and three times take 4 + 24 bytes, the four DWORDs 16, the names 520 and 28: 592 in
// total, with no padding.
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
// The same 44 bytes of head, then 260 + 14 characters, make 318; alignment to 4 rounds this up to
// 320.
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

// ---- Last error, handles -----------------------------------------------------------------------
WINBASEAPI DWORD WINAPI GetLastError();
WINBASEAPI void WINAPI SetLastError(DWORD error);
// For kernel-object handles. Registry keys go to RegCloseKey, modules to FreeLibrary and folder
// listings to FindClose; a listing is a HANDLE too, so the compiler does not catch that mix-up.
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle);
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
WINBASEAPI BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                       DWORD access, BOOL inherit, DWORD options);
WINBASEAPI HANDLE WINAPI GetCurrentProcess();
WINBASEAPI HANDLE WINAPI GetCurrentThread();
WINBASEAPI DWORD WINAPI GetCurrentProcessId();
WINBASEAPI DWORD WINAPI GetCurrentThreadId();

// ---- Synchronisation -----------------------------------------------------------------------------
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
// Base of a range: a wait for several objects answers the base plus the index of the object, so an
// abandoned mutex at index 2 gives 0x82.
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
// The limit keeps the result ranges apart: indexes 0 to 63 give 0x00 to 0x3F when signalled and
// 0x80 to 0xBF when abandoned, just below WAIT_IO_COMPLETION at 0xC0.
#define MAXIMUM_WAIT_OBJECTS 64
// Also an ordinary number: a thread that returns 259 looks as if it were still running. Wait on
// the handle to learn whether it has ended.
#define STILL_ACTIVE 259
#define CREATE_SUSPENDED 0x00000004
#define SYNCHRONIZE 0x00100000L
// STANDARD_RIGHTS_ALL (0x1F0000) plus the object's own bits, 0x3 for events and semaphores and 0x1
// for mutexes.
#define EVENT_ALL_ACCESS 0x1F0003
#define EVENT_MODIFY_STATE 0x0002
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_ALL_ACCESS 0x1F0003
#define SEMAPHORE_MODIFY_STATE 0x0002
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

// manualReset comes before initialState. Both are BOOL, so swapped arguments compile and give an
// event with the wrong behaviour.
WINBASEAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
WINBASEAPI HANDLE WINAPI OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
WINBASEAPI HANDLE WINAPI OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
WINBASEAPI BOOL WINAPI SetEvent(HANDLE event);
WINBASEAPI BOOL WINAPI ResetEvent(HANDLE event);
WINBASEAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
WINBASEAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
WINBASEAPI HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
WINBASEAPI HANDLE WINAPI OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE mutex);
// The initial count precedes the maximum and both are LONG, so a swap is not caught by the
// compiler.
WINBASEAPI HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                          LPCSTR name);
WINBASEAPI HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                          LPCWSTR name);
WINBASEAPI HANDLE WINAPI OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
WINBASEAPI HANDLE WINAPI OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
WINBASEAPI BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// alertable lets the wait end early with WAIT_IO_COMPLETION, so a caller that passes TRUE has to
// handle that result besides success and timeout.
WINBASEAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
WINBASEAPI DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                                 BOOL alertable);

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
// The section must not be held or waited for at this point, and has to be initialised again before
// another use.
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
WINBASEAPI DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);

// ---- Threads and thread-local storage ------------------------------------------------------------
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD threadId);
// Needed for a thread created with CREATE_SUSPENDED, which does not run its start routine before
// this.
WINBASEAPI DWORD WINAPI ResumeThread(HANDLE thread);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
WINBASEAPI DWORD WINAPI GetThreadId(HANDLE thread);

// The negative values are parenthesised so that they stay whole inside larger expressions.
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_TIME_CRITICAL 15
// The largest 32-bit int, far outside the range from -15 to 15 named above, so an error cannot be
// taken for a priority.
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
// Priorities are a per-thread value (normal is 0); host scheduling is not changed.
WINBASEAPI int WINAPI GetThreadPriority(HANDLE thread);
WINBASEAPI BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
// Names the host thread (the host keeps at most 15 bytes of the UTF-8 name).
WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE thread, LPCWSTR description);

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
WINBASEAPI DWORD WINAPI TlsAlloc();
WINBASEAPI BOOL WINAPI TlsFree(DWORD index);
// A null result may be a stored null as well as a failure; the last error tells them apart.
WINBASEAPI LPVOID WINAPI TlsGetValue(DWORD index);
WINBASEAPI BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);

// ---- Interlocked operations (full barriers, as on Windows) -----------------------------------------
inline LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
// Increment and Decrement answer the new value, while the exchange, add, And and Or forms answer
// the old one. From 5, InterlockedIncrement gives 6 but InterlockedExchangeAdd with 1 gives 5. For
// a reference count, the one caller that sees 0 here is the one to destroy the object.
inline LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// A negative value subtracts. The new value is the result plus value; reading the target again
// instead could pick up another thread's change.
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// Answers the value found in the target, whether or not the exchange took place; a result equal to
// the comparand means that it did. With a target of 5, a comparand of 5 and an exchange of 9, the
// target becomes 9 and the result is 5.
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On a mismatch the builtin writes the value it found into the local comparand: with a target of
  // 7 and a comparand of 5, comparand becomes 7 and is returned. The false asks for the strong
  // form; a weak one may fail without a mismatch, and the unchanged comparand would then read as
  // success.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// The result is the value before the operation, so a caller can see whether a bit was already
// clear; for the new value, apply the mask again.
inline LONG InterlockedAnd(LONG volatile* target, LONG value) { return __atomic_fetch_and(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedOr(LONG volatile* target, LONG value) { return __atomic_fetch_or(target, value, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* target, LONGLONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// Returns the found value through the local comparand, in the same way as the 32-bit form.
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange, LONGLONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// The target is the address of a volatile void*. The address of a typed pointer does not convert
// to that, so callers cast it.
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Suited to one-time set-up: with a null comparand, the caller that gets null back has installed
// its pointer, and the others get the one already there and drop their own.
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// A full fence without any data access, for ordering plain reads and writes around it.
inline void MemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// ---- Time ------------------------------------------------------------------------------------------
WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME fileTime);
WINBASEAPI BOOL WINAPI GetSystemTimeAdjustment(PDWORD adjustment, PDWORD increment, PBOOL adjustmentDisabled);
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
// Counts per second; an interval in seconds is the difference of two counter values divided by
// this.
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// 32 bits of milliseconds wrap after about 49.7 days. Subtract as unsigned values and compare the
// difference: from 0xFFFFFFFB to 5 gives 10, although the later reading is the smaller number.
WINBASEAPI DWORD WINAPI GetTickCount();
WINBASEAPI ULONGLONG WINAPI GetTickCount64();
WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);

// ---- Debugging -------------------------------------------------------------------------------------
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
WINBASEAPI void WINAPI OutputDebugStringW(LPCWSTR text);
WINBASEAPI void WINAPI DebugBreak();
WINBASEAPI BOOL WINAPI IsDebuggerPresent();

// ---- Formatting and messages -------------------------------------------------------------------------
#define _TRUNCATE (static_cast<std::size_t>(-1))
// The format is parameter 4; the 0 says that the arguments come in a va_list, so the compiler
// checks the format string alone.
WINBASEAPI int _vsnprintf_s(char* buffer, std::size_t sizeOfBuffer, std::size_t count, const char* format,
                            va_list arguments) __attribute__((format(printf, 4, 0)));
// Here the variable arguments start at parameter 5 and the compiler checks them against the
// format. Because of this the widths of the typedefs matter: %u for a DWORD, %d for a LONG.
WINBASEAPI int _snprintf_s(char* buffer, std::size_t sizeOfBuffer, std::size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// With this flag the buffer argument is really the address of a pointer, cast to the text type;
// the call stores its own allocation there and the caller frees it with LocalFree.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
WINBASEAPI DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                       DWORD size, va_list* arguments);
WINBASEAPI DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                       DWORD size, va_list* arguments);

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
// Fixed memory, zeroed: 0x0000 | 0x0040 = 0x40. LMEM_FIXED contributes no bits, so it cannot be
// tested for with &.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL memory);

// ---- Code pages ---------------------------------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080
WINBASEAPI UINT WINAPI GetACP();
// The narrow size is in bytes and the wide size in UTF-16 units; both are int, so a mix-up
// compiles. One character of 4 UTF-8 bytes becomes 2 units, and an accented Latin letter of 2
// bytes becomes 1.
WINBASEAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units);
// The reverse direction can need more bytes than units: one unit may take up to 3 bytes in UTF-8,
// so a buffer of the same count can be too small.
WINBASEAPI int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes,
                                          LPCSTR defaultChar, LPBOOL usedDefaultChar);

// ---- Dynamic libraries ----------------------------------------------------------------------------------
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR name);
WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR name);
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR name);
WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
// The module's file name; fails with ERROR_MOD_NOT_FOUND for a module no longer loaded (the
// handle is looked up in a table, never dereferenced).
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// The result has to be cast to the function's real signature before the call; nothing checks that
// the signature fits.
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
// Flags 0 only (then the same as LoadLibraryW); file must be null.
WINBASEAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);

// ---- Files and folders (Windows paths, mapped below the stand-in machine root) ----------------------------
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
// Dispositions are consecutive numbers, not bits: CREATE_NEW | CREATE_ALWAYS would be 3, which is
// OPEN_EXISTING. Pass exactly one.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_DEVICE 0x00000040
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000
// The flags lie in the high bits (0x02000000 and up) and the attributes above in the low ones (up
// to 0x4000), so both fit into the single flagsAndAttributes argument.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
// Also a possible low half of a real size: a file of 0x1FFFFFFFF bytes has it too. Callers of
// GetFileSize need the last error to decide; GetFileSizeEx has no such overlap.
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Failure is INVALID_HANDLE_VALUE, whereas the event, mutex and semaphore calls above fail with
// null, so the two families need different checks.
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                                     DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                                     DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                 LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize,
                                       LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned,
                                       LPOVERLAPPED overlapped);
WINBASEAPI DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
WINBASEAPI BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
// The distance is signed and the result is only the low half of the position; the high half
// travels through distanceHigh. SetFilePointerEx handles both as one 64-bit value.
WINBASEAPI DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
WINBASEAPI BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                                        DWORD moveMethod);
WINBASEAPI BOOL WINAPI SetEndOfFile(HANDLE file);
WINBASEAPI BOOL WINAPI FlushFileBuffers(HANDLE file);
WINBASEAPI BOOL WINAPI DeleteFileA(LPCSTR name);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR name);
WINBASEAPI BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES attributes);
WINBASEAPI BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES attributes);
WINBASEAPI BOOL WINAPI RemoveDirectoryA(LPCSTR name);
WINBASEAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR name);
WINBASEAPI DWORD WINAPI GetFileAttributesA(LPCSTR name);
WINBASEAPI DWORD WINAPI GetFileAttributesW(LPCWSTR name);
// The length comes before the buffer here, and for the W form it counts UTF-16 units rather than
// bytes.
WINBASEAPI DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer);
WINBASEAPI DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// Folder listing: only the pattern "folder\\*" (every entry); "." and ".." come first, then the
// entries sorted by name without regard to case. Other patterns fail with ERROR_INVALID_PARAMETER.
WINBASEAPI HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
WINBASEAPI BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
WINBASEAPI BOOL WINAPI FindClose(HANDLE find);
// unique == 0 creates the file atomically (O_EXCL) and returns its number.
WINBASEAPI UINT WINAPI GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);

// ---- Registry (file-backed, shared by every process on the machine root) ----------------------------------
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
// The root keys are fixed numbers dressed as handles, not addresses. The u suffix makes the
// widening unsigned, so on a 64-bit host this one is 0x0000000080000001.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

// A macro with a common name: an enumerator or constant called DELETE in a source that includes
// this header is replaced by the number and fails to compile.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_64KEY 0x0100
// READ_CONTROL with query value, enumerate subkeys and notify: 0x20000 | 0x01 | 0x08 | 0x10.
#define KEY_READ 0x20019
// READ_CONTROL with set value and create subkey: 0x20000 | 0x02 | 0x04. It holds no query right;
// reading as well takes KEY_READ | KEY_WRITE.
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
// The six key rights from 0x01 to 0x20 add up to 0x3F, below the standard rights 0xF0000. The two
// WOW64 view bits are not part of it and have to be added separately.
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
// The same number as REG_DWORD, so a switch cannot list both as cases; the QWORD pair is alike.
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// The registry calls return their error code directly, with 0 for success. Check the result itself
// rather than GetLastError, and do not treat it as a BOOL.
WINBASEAPI LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
WINBASEAPI LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
WINBASEAPI LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                          REGSAM access, const SECURITY_ATTRIBUTES* attributes, PHKEY result,
                                          LPDWORD disposition);
WINBASEAPI LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                                          REGSAM access, const SECURITY_ATTRIBUTES* attributes, PHKEY result,
                                          LPDWORD disposition);
WINBASEAPI LSTATUS WINAPI RegCloseKey(HKEY key);
WINBASEAPI LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                           LPDWORD dataSize);
// dataSize is in bytes in the W form too, and goes both ways: capacity in, size out. Set it again
// before a second call with the same buffer.
WINBASEAPI LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                           LPDWORD dataSize);
WINBASEAPI LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                         DWORD dataSize);
// For text, dataSize counts bytes including the terminating NUL: u"abc" is 4 units, so 8 bytes.
WINBASEAPI LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                         DWORD dataSize);
WINBASEAPI LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                        LPSTR className, LPDWORD classLength, PFILETIME lastWriteTime);
// nameLength is capacity on entry and the length of the name on return, so a loop must restore it
// before each call, or a short name would shrink the room for the next.
WINBASEAPI LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                        LPWSTR className, LPDWORD classLength, PFILETIME lastWriteTime);
WINBASEAPI LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength,
                                        LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
WINBASEAPI LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                                        LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
WINBASEAPI LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deleting while enumerating by index shifts the later keys down; going from the last index to the
// first, or deleting index 0 repeatedly, avoids skipping some.
WINBASEAPI LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
WINBASEAPI LSTATUS WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM access, DWORD reserved);
WINBASEAPI LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM access, DWORD reserved);
WINBASEAPI LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
WINBASEAPI LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
WINBASEAPI LSTATUS WINAPI RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD reserved,
                                           LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                           LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                           LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
// The greatest lengths it reports allow buffers for the enumeration calls to be sized once; name
// lengths leave out the NUL, so add one.
WINBASEAPI LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved,
                                           LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                           LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                           LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
WINBASEAPI LSTATUS WINAPI RegFlushKey(HKEY key);

#include <combaseapi.h>
#include <fileapi.h>
#include <memoryapi.h>
#include <oleauto.h>
#include <processthreadsapi.h>
#include <winuser.h>
