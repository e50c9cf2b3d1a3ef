// Last error (one per thread), CloseHandle, DuplicateHandle and the process/thread identities.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "handle_table.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// The thread identity is asked on every wait and release: it is cached per thread (a system call
// each time was most of an uncontended wait). A fork gives the child's thread a new identity, so
// a fork makes every cached value stale.
std::atomic<std::uint64_t> forkGeneration{1};
void countFork() noexcept { forkGeneration.fetch_add(1, std::memory_order_relaxed); }
const int forkWatch = ::pthread_atfork(nullptr, nullptr, countFork);

struct CachedThreadId {
  std::uint64_t generation = 0;
  DWORD id = 0;
};
thread_local CachedThreadId cachedThreadId;
}  // namespace

extern "C" {

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (handle == kCurrentProcess || handle == kCurrentThread) return TRUE;  // pseudo-handles: no-op
  const DWORD error = standin::removeHandle(handle, true);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD,
                            BOOL, DWORD options) {
  // Only within this process: no other process shares this handle table.
  if (sourceProcess != kCurrentProcess || targetProcess != kCurrentProcess || target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = standin::lookupHandle(source);
  if (!object || !object->closableByCloseHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE copy = standin::insertHandle(object);
  if (copy == nullptr) return FALSE;
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0) standin::removeHandle(source, true);
  *target = copy;
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }
HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
DWORD WINAPI GetCurrentThreadId() {
  (void)forkWatch;
  const std::uint64_t generation = forkGeneration.load(std::memory_order_relaxed);
  if (cachedThreadId.generation != generation) {
    cachedThreadId.id = static_cast<DWORD>(::syscall(SYS_gettid));
    cachedThreadId.generation = generation;
  }
  return cachedThreadId.id;
}

}  // extern "C"
