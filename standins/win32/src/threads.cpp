// Threads (a thread handle is signalled when the thread ends), thread-local storage and sleeps.
#include <pthread.h>
#include <process.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "standin/threads.h"
#include "sync_objects.h"
#include "text.h"

namespace standin {
namespace {

class ThreadObject final : public WaitableObject {
 public:
  ThreadObject(bool suspended) : WaitableObject(HandleKind::Thread), suspended_(suspended) {}
  ~ThreadObject() override {
    // Nobody waited for it: the host thread finishes on its own.
    if (hostThread_.joinable()) hostThread_.detach();
  }
  bool isSignaled(DWORD) const override { return ended_; }
  // The handle is signalled as the thread's start routine returns; the host thread still runs
  // its thread-local destructors. A satisfied wait returns once the thread is gone from the
  // process, as on Windows, so a caller that waited for its threads may fork a single-threaded
  // process.
  void afterSatisfiedWait() override {
    std::lock_guard<std::mutex> lock(joinLock_);
    if (hostThread_.joinable()) hostThread_.join();
  }
  // Starts the host thread; a waiter joins it only after it was stored.
  template <class... Arguments>
  void start(Arguments&&... arguments) {
    std::lock_guard<std::mutex> lock(joinLock_);
    hostThread_ = std::thread(std::forward<Arguments>(arguments)...);
  }

  // All with waitLock() held.
  bool ended_ = false;
  bool suspended_;
  DWORD exitCode_ = STILL_ACTIVE;
  DWORD threadId_ = 0;
  pthread_t host_{};

 private:
  std::mutex joinLock_;
  std::thread hostThread_;
};

// Per-thread priority values, by thread id; guarded by waitLock(). A thread without an entry
// runs at normal priority.
std::map<DWORD, int>& threadPriorities() {
  static auto* priorities = new std::map<DWORD, int>();  // lives until the process ends
  return *priorities;
}
// Priority given to threads created from now on (a test control; normal by default).
std::atomic<int> newThreadPriority{THREAD_PRIORITY_NORMAL};

bool validPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// The id and host thread of a handle (the pseudo handle is the calling thread); false for a
// handle that is no thread.
bool threadOfHandle(HANDLE thread, DWORD& id, pthread_t& host) {
  if (thread == GetCurrentThread()) {
    id = GetCurrentThreadId();
    host = pthread_self();
    return true;
  }
  auto object = lookupHandleAs<ThreadObject>(thread, HandleKind::Thread);
  if (!object) return false;
  std::lock_guard<std::mutex> lock(waitLock());
  id = object->threadId_;
  host = object->host_;
  return !object->ended_;
}

void runThread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
  {
    std::unique_lock<std::mutex> lock(waitLock());
    self->threadId_ = GetCurrentThreadId();
    self->host_ = pthread_self();
    const int priority = newThreadPriority.load();
    if (priority != THREAD_PRIORITY_NORMAL) threadPriorities()[self->threadId_] = priority;
    notifyWaiters();
    while (self->suspended_) {
      lock.unlock();
      // Suspension is rare (creation only); a short poll keeps the wait machinery simple.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
    }
  }
  const DWORD code = start(parameter);
  std::lock_guard<std::mutex> lock(waitLock());
  threadPriorities().erase(self->threadId_);
  self->exitCode_ = code;
  self->ended_ = true;
  notifyWaiters();
}

// Thread-local storage: slots are reused after TlsFree, so each slot carries a generation and a
// thread's value counts only while its generation matches.
constexpr DWORD kTlsSlots = 1088;
struct TlsTable {
  std::mutex mutex;
  std::vector<bool> used = std::vector<bool>(kTlsSlots, false);
  std::atomic<std::uint64_t> generation[kTlsSlots] = {};
};
TlsTable& tlsTable() {
  static auto* table = new TlsTable();
  return *table;
}
struct TlsValue {
  std::uint64_t generation = 0;
  void* value = nullptr;
};
thread_local std::vector<TlsValue> tlsValues;

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD flags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>((flags & CREATE_SUSPENDED) != 0);
  HANDLE handle = insertHandle(object);
  if (handle == nullptr) return nullptr;
  try {
    object->start(runThread, object, start, parameter);
  } catch (const std::system_error&) {
    removeHandle(handle, false);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(waitLock());
  while (object->threadId_ == 0 && !object->ended_) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  if (threadId != nullptr) *threadId = object->threadId_;
  return handle;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  auto object = lookupHandleAs<ThreadObject>(thread, HandleKind::Thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard<std::mutex> lock(waitLock());
  const DWORD previous = object->suspended_ ? 1 : 0;
  object->suspended_ = false;
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = lookupHandleAs<ThreadObject>(thread, HandleKind::Thread);
  if (!object || exitCode == nullptr) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  *exitCode = object->exitCode_;
  return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE thread) {
  if (thread == GetCurrentThread()) return GetCurrentThreadId();
  auto object = lookupHandleAs<ThreadObject>(thread, HandleKind::Thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  return object->threadId_;
}

DWORD WINAPI TlsAlloc() {
  auto& table = tlsTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!table.used[i]) {
      table.used[i] = true;
      table.generation[i].fetch_add(1);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD index) {
  auto& table = tlsTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (index >= kTlsSlots || !table.used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  table.used[index] = false;
  table.generation[index].fetch_add(1);  // every thread's value of the slot is gone
  return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD index) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // callers tell a stored null from a failure by the last error
  if (index >= tlsValues.size()) return nullptr;
  const TlsValue& slot = tlsValues[index];
  return slot.generation == tlsTable().generation[index].load() ? slot.value : nullptr;
}

BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index >= tlsValues.size()) tlsValues.resize(index + 1);
  tlsValues[index] = {tlsTable().generation[index].load(), value};
  return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

DWORD WINAPI SleepEx(DWORD milliseconds, BOOL) {
  Sleep(milliseconds);
  return 0;
}

int WINAPI GetThreadPriority(HANDLE thread) {
  DWORD id = 0;
  pthread_t host{};
  if (!threadOfHandle(thread, id, host)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  auto it = threadPriorities().find(id);
  return it == threadPriorities().end() ? THREAD_PRIORITY_NORMAL : it->second;
}

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  DWORD id = 0;
  pthread_t host{};
  if (!threadOfHandle(thread, id, host)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!validPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  if (priority == THREAD_PRIORITY_NORMAL) {
    threadPriorities().erase(id);
  } else {
    threadPriorities()[id] = priority;
  }
  return TRUE;
}

HRESULT WINAPI SetThreadDescription(HANDLE thread, LPCWSTR description) {
  DWORD id = 0;
  pthread_t host{};
  if (description == nullptr) return E_INVALIDARG;
  if (!threadOfHandle(thread, id, host)) return E_HANDLE;
  // The host keeps 15 bytes; cut at a character boundary.
  std::string name = utf8FromUtf16(description);
  if (name.size() > 15) {
    std::size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return pthread_setname_np(host, name.c_str()) == 0 ? S_OK : E_FAIL;
}

uintptr_t __cdecl _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument,
                                 unsigned flags, unsigned* threadId) {
  if (start == nullptr) {
    errno = EINVAL;
    return 0;
  }
  static_assert(sizeof(unsigned) == sizeof(DWORD));
  DWORD id = 0;
  HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                               reinterpret_cast<LPTHREAD_START_ROUTINE>(start), argument, flags, &id);
  if (handle == nullptr) {
    errno = EAGAIN;
    return 0;
  }
  if (threadId != nullptr) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

void standin_setNewThreadPriority(int priority) { newThreadPriority.store(priority); }

}  // extern "C"
