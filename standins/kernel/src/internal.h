// Internal pieces shared by the kernel stand-in's sources.
#pragma once
#include <standin/kernel_host.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace standin::kernel::detail {

// Dispatcher objects share one lock. A waiter sleeps on the wake-up of its object (one of a fixed
// set, chosen by address), so setting an event or releasing a mutex wakes only the threads that
// may wait on it; waits re-check their condition. An alert wakes every waiter and every delay.
std::mutex& dispatcherLock();
std::condition_variable& dispatcherWake(const void* object);
void wakeAllWaiters();

// When the hardware this thread accessed last next changes on its own (steady clock); none
// when it cannot say.
std::optional<std::chrono::nanoseconds> nextChangeOfThreadHardware();

// A fatal driver error: logged, then the host stops (as a bug check stops Windows).
[[noreturn]] void bugCheck(const std::string& what);

// Event objects of a client process, referenced by handle.
inline constexpr UCHAR kNotificationEventType = 0;
inline constexpr UCHAR kSynchronizationEventType = 1;
inline constexpr UCHAR kMutexType = 2;
inline constexpr UCHAR kUserEventType = 0x55;
NTSTATUS setUserEvent(PRKEVENT proxy);

// Pool allocations made by the stand-in itself for the driver (strings, descriptors).
inline constexpr ULONG kStringTag = 0x67727453;  // 'Strg'
inline constexpr ULONG kMdlTag = 0x206c644d;     // 'Mdl '

// Arena of shared pages.
struct Arena {
  int fd;
  char* base;
  std::uint64_t size;
};
const Arena& arena();
// Allocates zeroed pages; returns the byte offset or UINT64_MAX.
std::uint64_t allocatePages(std::uint64_t pages);
void freePages(std::uint64_t offset, std::uint64_t pages);
bool inArena(const void* address);

std::u16string toU16(const std::string& text);
std::string toUtf8(const std::u16string& text);
std::u16string fromCounted(const UNICODE_STRING* text);
bool equalNoCase(const std::u16string& a, const std::u16string& b);
std::u16string guidText(const GUID& guid);

}  // namespace standin::kernel::detail
