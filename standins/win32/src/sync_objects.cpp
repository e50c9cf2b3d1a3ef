// Events, mutexes, semaphores, their names (one namespace per process; named semaphores are
// machine-wide, see machine_semaphores.h) and the waits.
#include "sync_objects.h"

#include "machine_semaphores.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "text.h"

namespace standin {
namespace {

// One mutex and one condition variable serve all objects that waitFor handles itself. A wait-all
// can therefore test and take several objects in one step.
struct WaitState {
  std::mutex mutex;
  std::condition_variable changed;
};

WaitState& waitState() {
  // Allocated and not destroyed, because threads may still be waiting on it while static objects
  // are torn down at exit.
  static WaitState* state = new WaitState();  // lives until the process ends
  return *state;
}

// Threads that ended while they may have owned a mutex; guarded by waitLock().
std::set<DWORD>& endedThreads() {
  static auto* threads = new std::set<DWORD>();  // lives until the process ends
  return *threads;
}

// Records the end of a thread that still owns a mutex, so its mutexes count as abandoned.
class ThreadEndWatch {
 public:
  // Made with waitLock() held: a reused thread id is no longer an ended one.
  ThreadEndWatch() : id_(GetCurrentThreadId()) { endedThreads().erase(id_); }
  // Runs at thread exit, as the watch is thread_local. No release will follow from this thread, so
  // without the notification an endless wait for its mutex would not wake. It takes waitLock()
  // itself, so the lock must not be held when it runs.
  ~ThreadEndWatch() {
    if (ownedLevels_ == 0) return;
    std::lock_guard<std::mutex> lock(waitLock());
    endedThreads().insert(id_);
    notifyWaiters();
  }
  ThreadEndWatch(const ThreadEndWatch&) = delete;
  ThreadEndWatch& operator=(const ThreadEndWatch&) = delete;

  // Both with waitLock() held, on the owning thread.
  void took() { ++ownedLevels_; }
  // Levels are summed over all mutexes of the thread: one taken twice and another once make 3. The
  // test keeps the unsigned count from wrapping below zero.
  void released() {
    if (ownedLevels_ > 0) --ownedLevels_;
  }

 private:
  DWORD id_;
  unsigned long ownedLevels_ = 0;
};

// The first call on a thread constructs the watch, which changes endedThreads(), so it needs
// waitLock() held. MutexObject::consume and release both run under it.
ThreadEndWatch& currentThreadWatch() {
  thread_local ThreadEndWatch watch;
  return watch;
}

// A recursive mutex. recursion_ 0 means free; otherwise owner_ holds it that many levels deep and
// must release it as often. All members are used with waitLock() held.
class MutexObject final : public WaitableObject {
 public:
  MutexObject() : WaitableObject(HandleKind::Mutex) {}
  // The owner sees its own mutex as signaled, so waiting again adds a level instead of blocking. A
  // mutex whose owner ended is signaled for everyone.
  bool isSignaled(DWORD threadId) const override {
    return recursion_ == 0 || owner_ == threadId || ownerEnded();
  }
  // Valid only right after isSignaled returned true for the same thread under the same lock. If
  // thread 7 ended holding two levels and thread 9 takes the mutex, recursion_ goes from 2 to 0 to
  // 1, owner_ becomes 9, and the result is true, which waitFor reports as WAIT_ABANDONED_0.
  bool consume(DWORD threadId) override {
    const bool abandoned = recursion_ != 0 && owner_ != threadId;  // isSignaled saw its owner end
    if (abandoned) recursion_ = 0;
    // On a thread's first mutex this also removes a reused id from endedThreads(). Otherwise the
    // mutex being taken here would look abandoned to other threads at once.
    currentThreadWatch().took();
    owner_ = threadId;
    ++recursion_;
    return abandoned;
  }
  // Gives back one level and refuses a thread that is not the owner. owner_ is cleared only with
  // the last level: going from 2 to 1 leaves the mutex held.
  bool release(DWORD threadId) {
    if (recursion_ == 0 || owner_ != threadId) return false;
    if (--recursion_ == 0) owner_ = 0;
    currentThreadWatch().released();
    return true;
  }

 private:
  bool ownerEnded() const { return recursion_ != 0 && endedThreads().count(owner_) != 0; }

  DWORD owner_ = 0;
  DWORD recursion_ = 0;
};

// A semaphore without a name, local to the process. count_ stays between 0 and maximum_:
// CreateSemaphoreW checks the starting values, consume follows a positive isSignaled, and release
// refuses to pass the maximum.
class SemaphoreObject final : public WaitableObject {
 public:
  SemaphoreObject(LONG count, LONG maximum) : WaitableObject(HandleKind::Semaphore), count_(count), maximum_(maximum) {}
  bool isSignaled(DWORD) const override { return count_ > 0; }
  bool consume(DWORD) override {
    --count_;
    return false;
  }
  bool release(LONG count, LONG& previous) {
    // Compares with the room left because count_ + count could overflow. With maximum 5 and count
    // 3, releasing 2 succeeds and gives previous 3, while releasing 3 is refused and changes
    // nothing.
    if (count <= 0 || count > maximum_ - count_) return false;
    previous = count_;
    count_ += count;
    return true;
  }

 private:
  LONG count_;
  LONG maximum_;
};

// Named objects share one namespace per process; names are case-sensitive, as on Windows.
std::map<std::u16string, std::weak_ptr<WaitableObject>>& names() {
  // Holds weak pointers, so a name does not keep its object alive. An entry whose object is gone
  // stays in the map until the name is created again. Only events and mutexes are entered; named
  // semaphores go through MachineSemaphoreObject.
  static auto* map = new std::map<std::u16string, std::weak_ptr<WaitableObject>>();
  return *map;
}

// Creates or opens a named object. make() builds a new one. Returns the handle with the last
// error set to ERROR_ALREADY_EXISTS or 0, as Windows does.
template <typename Make>
HANDLE createNamed(const char16_t* name, HandleKind kind, Make make, bool* existed = nullptr) {
  std::shared_ptr<WaitableObject> object;
  bool found = false;
  {
    // Lookup and creation share one lock hold, so two threads creating the same name end up with
    // one object. make() runs under this lock, which is not recursive, and so must not take it.
    std::lock_guard<std::mutex> lock(waitLock());
    // A null or empty name makes an unnamed object, which is not entered in names() and cannot be
    // opened later.
    if (name != nullptr && *name != 0) {
      auto& entry = names()[std::u16string(name)];
      object = entry.lock();
      if (object && object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      if (object) {
        found = true;
      } else {
        object = make();
        entry = object;
      }
    } else {
      object = make();
    }
  }
  // Done after the lock is released. Until the handle exists, the local shared_ptr is what keeps a
  // new object alive; should insertion fail, the object goes and its name entry merely expires.
  HANDLE handle = insertHandle(object);
  if (handle == nullptr) return nullptr;
  if (existed != nullptr) *existed = found;
  SetLastError(found ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Opens an existing object only. An entry whose object has gone counts as not found, and a name
// held by another kind of object gives ERROR_INVALID_HANDLE.
HANDLE openNamed(const char16_t* name, HandleKind kind) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<WaitableObject> object;
  {
    std::lock_guard<std::mutex> lock(waitLock());
    auto it = names().find(name);
    if (it != names().end()) object = it->second.lock();
  }
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return insertHandle(object);
}

// Null becomes an empty string here, so the callers test name again to pass null on as null.
std::u16string wideName(const char* name) { return name == nullptr ? std::u16string() : utf16FromAnsi(name); }

// All wait functions end here. It resolves the handles, then tests and takes the objects under
// waitLock(), sleeping between attempts until something changes or the deadline passes. Failures
// found before the wait starts return WAIT_FAILED with the last error set.
DWORD waitFor(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<WaitableObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The shared pointers keep the objects alive for the whole wait, even if another thread closes
    // a handle meanwhile. The cast also turns away handles to things that cannot be waited on.
    auto object = std::dynamic_pointer_cast<WaitableObject>(lookupHandle(handles[i]));
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll) {
      for (const auto& earlier : objects) {
        if (earlier == object) {  // Windows refuses the same object twice in a wait-all
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objects.push_back(std::move(object));
  }
  // A machine-wide semaphore has its own wait; mixed with other objects it is not provided.
  for (const auto& object : objects) {
    if (auto machine = std::dynamic_pointer_cast<MachineSemaphoreObject>(object)) {
      if (count != 1) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
      }
      return machine->wait(milliseconds);
    }
  }
  const DWORD self = GetCurrentThreadId();
  // Fixed once, so wakeups meant for other objects do not lengthen the wait. The steady clock
  // ignores changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  DWORD result = WAIT_TIMEOUT;
  DWORD firstSatisfied = 0;
  DWORD satisfied = 0;
  {
    std::unique_lock<std::mutex> lock(waitLock());
    for (;;) {
      if (waitAll) {
        bool all = true;
        // Only tests. Nothing is taken until every object is signaled at the same moment, so a
        // wait-all that times out holds none of them.
        for (const auto& object : objects) all = all && object->isSignaled(self);
        if (all) {
          result = WAIT_OBJECT_0;
          for (DWORD i = 0; i < count; ++i) {
            // consume stands first in the condition so that it runs for each object; swapped, the
            // objects after an abandoned one would not be taken. The result names the first
            // abandoned index: if 1 and 2 of three are abandoned, it is WAIT_ABANDONED_0 + 1.
            if (objects[i]->consume(self) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
          }
          satisfied = count;
          notifyWaiters();
          break;
        }
      } else {
        // The lowest signaled index wins and the loop stops there. With objects 1 and 2 signaled,
        // only 1 is consumed and the result is WAIT_OBJECT_0 + 1.
        for (DWORD i = 0; i < count && satisfied == 0; ++i) {
          if (objects[i]->isSignaled(self)) {
            result = (objects[i]->consume(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
            firstSatisfied = i;
            satisfied = 1;
          }
        }
        if (satisfied != 0) {
          notifyWaiters();
          break;
        }
      }
      // Reached with nothing taken. Both a zero timeout, which polls once, and the last pass after
      // the deadline leave here with result still WAIT_TIMEOUT.
      if (milliseconds == 0) break;
      if (milliseconds == INFINITE) {
        waitState().changed.wait(lock);
      } else if (waitState().changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        // One last look: the state may have changed just at the deadline.
        milliseconds = 0;
      }
    }
  }
  // Runs after waitLock() is released and just for the objects taken: index 2 alone if a wait-any
  // ended on it, all of them after a wait-all, none after a timeout.
  for (DWORD i = firstSatisfied; i < firstSatisfied + satisfied; ++i) objects[i]->afterSatisfiedWait();
  return result;
}

}  // namespace

std::mutex& waitLock() { return waitState().mutex; }
// Wakes every waiter because they share one condition variable while waiting for different
// objects; waking a single one could pick a thread whose object has not changed.
void notifyWaiters() { waitState().changed.notify_all(); }

void EventObject::set() {
  // Changing the flag under the lock closes the gap between a waiter's test and its sleep, in
  // which the notification would otherwise be lost.
  std::lock_guard<std::mutex> lock(waitLock());
  signaled_ = true;
  notifyWaiters();
}

// Wakes nobody, since clearing the flag cannot complete a wait.
void EventObject::reset() {
  std::lock_guard<std::mutex> lock(waitLock());
  signaled_ = false;
}

}  // namespace standin

using namespace standin;

extern "C" {

// The security attributes are ignored. For a name that already exists, manualReset and
// initialState have no effect either, because the existing event is returned as it is.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return createNamed(name, HandleKind::Event,
                     [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); });
}
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  const std::u16string wide = wideName(name);
  return CreateEventW(attributes, manualReset, initialState, name == nullptr ? nullptr : wide.c_str());
}
// The access mask and the inherit flag are ignored.
HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR name) { return openNamed(name, HandleKind::Event); }
HANDLE WINAPI OpenEventA(DWORD access, BOOL inherit, LPCSTR name) {
  const std::u16string wide = wideName(name);
  return OpenEventW(access, inherit, name == nullptr ? nullptr : wide.c_str());
}

BOOL WINAPI SetEvent(HANDLE event) {
  auto object = lookupHandleAs<EventObject>(event, HandleKind::Event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // set() takes waitLock() itself, so it must not be held here, unlike in ReleaseMutex, whose
  // object expects the caller to hold it.
  object->set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  auto object = lookupHandleAs<EventObject>(event, HandleKind::Event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->reset();
  return TRUE;
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  bool existed = false;
  HANDLE handle = createNamed(name, HandleKind::Mutex, [] { return std::make_shared<MutexObject>(); }, &existed);
  // The initial owner request is ignored for a mutex that already existed, as on Windows.
  if (handle != nullptr && initialOwner != FALSE && !existed) {
    const DWORD error = GetLastError();
    // Takes ownership through the ordinary wait, so the level is also counted in the thread's
    // watch. The last error is put back afterwards because the caller reads it to learn whether
    // the mutex existed.
    WaitForSingleObject(handle, 0);
    SetLastError(error);
  }
  return handle;
}
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
  const std::u16string wide = wideName(name);
  return CreateMutexW(attributes, initialOwner, name == nullptr ? nullptr : wide.c_str());
}
HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR name) { return openNamed(name, HandleKind::Mutex); }
HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  const std::u16string wide = wideName(name);
  return OpenMutexW(access, inherit, name == nullptr ? nullptr : wide.c_str());
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  auto object = lookupHandleAs<MutexObject>(mutex, HandleKind::Mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  if (!object->release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Also sent when the owner still holds further levels; the waiters then test again and go back
  // to sleep.
  notifyWaiters();
  return TRUE;
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // Establishes the range that SemaphoreObject::release relies on when it subtracts the count from
  // the maximum.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Named semaphores bypass createNamed and names(), so handle insertion and the last error are
  // repeated here for them.
  if (name != nullptr && *name != 0) {
    bool existed = false;
    DWORD error = ERROR_SUCCESS;
    auto object = MachineSemaphoreObject::createOrOpen(name, initialCount, maximumCount, true, existed, error);
    if (!object) {
      SetLastError(error);
      return nullptr;
    }
    HANDLE handle = insertHandle(object);
    if (handle == nullptr) return nullptr;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  return createNamed(name, HandleKind::Semaphore,
                     [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name) {
  const std::u16string wide = wideName(name);
  return CreateSemaphoreW(attributes, initialCount, maximumCount, name == nullptr ? nullptr : wide.c_str());
}
HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  // An empty name is an error here, whereas CreateSemaphoreW takes it as a request for an unnamed
  // semaphore.
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
  auto object = MachineSemaphoreObject::createOrOpen(name, 0, 1, false, existed, error);
  if (!object) {
    SetLastError(error);
    return nullptr;
  }
  return insertHandle(object);
}
HANDLE WINAPI OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name) {
  const std::u16string wide = wideName(name);
  return OpenSemaphoreW(access, inherit, name == nullptr ? nullptr : wide.c_str());
}

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  // A machine-wide semaphore is recognised by its type and keeps its own count, so this path
  // neither takes waitLock() nor notifies the waiters here.
  if (auto machine = std::dynamic_pointer_cast<MachineSemaphoreObject>(lookupHandle(semaphore))) {
    LONG previous = 0;
    const DWORD error = machine->release(releaseCount, previous);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    if (previousCount != nullptr) *previousCount = previous;
    return TRUE;
  }
  auto object = lookupHandleAs<SemaphoreObject>(semaphore, HandleKind::Semaphore);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  LONG previous = 0;
  // Tested separately because SemaphoreObject::release returns the same false for a bad count and
  // for a full semaphore, which need different errors.
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!object->release(releaseCount, previous)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Written only on success; after a failure the caller's variable keeps its value.
  if (previousCount != nullptr) *previousCount = previous;
  notifyWaiters();
  return TRUE;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return waitFor(count, handles, waitAll != FALSE, milliseconds);
}
// The last flag, which asks for an alertable wait, is ignored, so this behaves just like
// WaitForMultipleObjects.
DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
  return waitFor(count, handles, waitAll != FALSE, milliseconds);
}
// A wait-any on one handle: the index is 0, so success gives plain WAIT_OBJECT_0 or
// WAIT_ABANDONED_0.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return waitFor(1, &handle, false, milliseconds); }
DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
  return waitFor(1, &handle, false, milliseconds);
}

}  // extern "C"
