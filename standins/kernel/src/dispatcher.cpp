// Events, mutexes, waits, spin locks and IRQL bookkeeping.
// All dispatcher objects share one lock: waits are rare and short in this system. Wake-ups are
// per object, though: a pending request that waits for the whole life of a handle must not be
// woken (and fight for the lock) each time another request releases a mutex.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <sched.h>
#include <thread>
#include <time.h>

#include "internal.h"

namespace standin::kernel::detail {

std::mutex& dispatcherLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
namespace {
constexpr std::size_t kWakeSlots = 64;
std::array<std::condition_variable, kWakeSlots>& wakeSlots() {
  static auto* slots = new std::array<std::condition_variable, kWakeSlots>();
  return *slots;
}
// Delays end early only for an alert.
std::condition_variable& delayWake() {
  static auto* wake = new std::condition_variable();
  return *wake;
}
}  // namespace

std::condition_variable& dispatcherWake(const void* object) {
  const auto key = reinterpret_cast<std::uintptr_t>(object);
  return wakeSlots()[((key >> 4) ^ (key >> 12)) % kWakeSlots];
}
void wakeAllWaiters() {
  std::lock_guard guard(dispatcherLock());
  for (auto& wake : wakeSlots()) wake.notify_all();
  delayWake().notify_all();
}

}  // namespace standin::kernel::detail

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

thread_local KIRQL currentIrql = PASSIVE_LEVEL;
thread_local char threadToken;
PVOID currentThread() { return &threadToken; }

DISPATCHER_HEADER* headerOf(PVOID object) { return static_cast<DISPATCHER_HEADER*>(object); }

// Client requests blocked in a wait of the driver's, so that a client can see its other request
// wait before it acts.
std::atomic<std::uint64_t> waitingRequests{0};

// Counts its request as waiting from its first sleep to the end of its wait.
class WaitingRequest {
 public:
  explicit WaitingRequest(bool forClient) : forClient_(forClient) {}
  ~WaitingRequest() {
    if (counted_) --waitingRequests;
  }
  WaitingRequest(const WaitingRequest&) = delete;
  WaitingRequest& operator=(const WaitingRequest&) = delete;
  void sleeps() {
    if (forClient_ && !counted_) {
      ++waitingRequests;
      counted_ = true;
    }
  }

 private:
  bool forClient_;
  bool counted_ = false;
};

bool isSignalled(const DISPATCHER_HEADER* header) {
  if (header->Type == kMutexType) return header->SignalState > 0 || header->Owner == currentThread();
  return header->SignalState != 0;
}

void satisfyWait(DISPATCHER_HEADER* header) {
  if (header->Type == kMutexType) {
    header->Owner = currentThread();
    header->SignalState--;
  } else if (header->Type == kSynchronizationEventType) {
    header->SignalState = 0;
  }
}

void checkBlockingAllowed(const char* what) {
  if (currentIrql >= DISPATCH_LEVEL) bugCheck(std::string("IRQL_NOT_LESS_OR_EQUAL: blocking ") + what + " at raised IRQL");
}

}  // namespace

VOID KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  event->Header = {};
  event->Header.Type = type == NotificationEvent ? kNotificationEventType : kSynchronizationEventType;
  event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
  if (event->Header.Type == kUserEventType) {
    setUserEvent(event);
    return 0;
  }
  std::lock_guard guard(dispatcherLock());
  const LONG previous = event->Header.SignalState;
  event->Header.SignalState = 1;
  dispatcherWake(event).notify_all();
  return previous;
}

VOID KeClearEvent(PRKEVENT event) {
  std::lock_guard guard(dispatcherLock());
  event->Header.SignalState = 0;
}

LONG KeResetEvent(PRKEVENT event) {
  std::lock_guard guard(dispatcherLock());
  const LONG previous = event->Header.SignalState;
  event->Header.SignalState = 0;
  return previous;
}

LONG KeReadStateEvent(PRKEVENT event) {
  std::lock_guard guard(dispatcherLock());
  return event->Header.SignalState;
}

VOID KeInitializeMutex(PRKMUTEX mutex, ULONG) {
  mutex->Header = {};
  mutex->Header.Type = kMutexType;
  mutex->Header.SignalState = 1;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN) {
  std::lock_guard guard(dispatcherLock());
  if (mutex->Header.Owner != currentThread() || mutex->Header.SignalState > 0) {
    bugCheck("MUTEX_NOT_OWNED: mutex released by a thread that does not own it");
  }
  const LONG previous = mutex->Header.SignalState;
  if (++mutex->Header.SignalState == 1) {
    mutex->Header.Owner = nullptr;
    dispatcherWake(mutex).notify_all();
  }
  return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
  std::lock_guard guard(dispatcherLock());
  return mutex->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE waitMode, BOOLEAN, PLARGE_INTEGER timeout) {
  DISPATCHER_HEADER* header = headerOf(object);
  if (header->Type == kUserEventType) return STATUS_INVALID_PARAMETER;  // only set, never waited on here
  const bool hasLimit = timeout != nullptr;
  if (!hasLimit || timeout->QuadPart != 0) checkBlockingAllowed("wait");
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::time_point::max();
  if (hasLimit) {
    LONGLONG units = timeout->QuadPart;
    if (units > 0) {  // absolute system time: turned into a relative span
      LARGE_INTEGER now;
      KeQuerySystemTime(&now);
      units = now.QuadPart - units;
      if (units > 0) units = 0;
    }
    deadline = Clock::now() + std::chrono::nanoseconds(-units * 100);
  }
  std::shared_ptr<Requestor> requestor = waitMode == UserMode ? currentRequestor() : nullptr;
  std::condition_variable& wake = dispatcherWake(header);
  WaitingRequest waiting(requestor != nullptr);
  std::unique_lock lock(dispatcherLock());
  for (;;) {
    if (isSignalled(header)) {
      satisfyWait(header);
      return STATUS_SUCCESS;
    }
    if (requestor && requestor->alerted()) return STATUS_USER_APC;
    waiting.sleeps();
    if (hasLimit) {
      if (wake.wait_until(lock, deadline) == std::cv_status::timeout && !isSignalled(header)) {
        if (requestor && requestor->alerted()) return STATUS_USER_APC;
        return STATUS_TIMEOUT;
      }
    } else {
      wake.wait(lock);
    }
  }
}

// A zero delay never sleeps longer than this, whatever the hardware says: a caller may wait for
// something else too.
constexpr std::chrono::nanoseconds kLongestHardwareSleep = std::chrono::milliseconds(1);

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN, PLARGE_INTEGER interval) {
  checkBlockingAllowed("delay");
  LONGLONG units = interval ? interval->QuadPart : 0;
  if (units > 0) units = 0;
  std::shared_ptr<Requestor> requestor = waitMode == UserMode ? currentRequestor() : nullptr;
  const auto now = std::chrono::steady_clock::now();
  auto deadline = now + std::chrono::nanoseconds(-units * 100);
  if (units == 0) {
    // A zero delay gives up the processor, as the kernel's does: a caller's sub-millisecond wait
    // loops through here. When the hardware the thread polls says when it next changes, nothing
    // new can be seen before then, so the thread sleeps until that moment (or an alert) instead
    // of yielding hundreds of times; otherwise it yields the rest of its time slice.
    const auto next = nextChangeOfThreadHardware();
    const auto nowOnClock = now.time_since_epoch();
    if (!next || *next <= nowOnClock) {
      sched_yield();
      return STATUS_SUCCESS;
    }
    deadline = now + std::min<std::chrono::nanoseconds>(*next - nowOnClock, kLongestHardwareSleep);
  }
  std::unique_lock lock(dispatcherLock());
  while (std::chrono::steady_clock::now() < deadline) {
    if (requestor && requestor->alerted()) return STATUS_USER_APC;
    delayWake().wait_until(lock, deadline);
  }
  return STATUS_SUCCESS;
}

namespace standin::kernel {
std::uint64_t waitingClientRequests() { return waitingRequests.load(); }
}  // namespace standin::kernel

VOID ExInitializeFastMutex(PFAST_MUTEX fastMutex) { KeInitializeMutex(&fastMutex->Mutex, 0); }
VOID ExAcquireFastMutex(PFAST_MUTEX fastMutex) {
  KeWaitForSingleObject(&fastMutex->Mutex, Executive, KernelMode, FALSE, nullptr);
}
VOID ExReleaseFastMutex(PFAST_MUTEX fastMutex) { KeReleaseMutex(&fastMutex->Mutex, FALSE); }

VOID KeInitializeSpinLock(PKSPIN_LOCK spinLock) { __atomic_store_n(spinLock, 0, __ATOMIC_RELEASE); }

VOID KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) {
  *oldIrql = currentIrql;
  currentIrql = DISPATCH_LEVEL;
  for (;;) {
    ULONG_PTR expected = 0;
    if (__atomic_compare_exchange_n(spinLock, &expected, reinterpret_cast<ULONG_PTR>(currentThread()), false,
                                    __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
      return;
    }
    if (expected == reinterpret_cast<ULONG_PTR>(currentThread())) {
      bugCheck("SPIN_LOCK_ALREADY_OWNED: spin lock taken twice by one thread");
    }
    sched_yield();
  }
}

VOID KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) {
  if (__atomic_load_n(spinLock, __ATOMIC_RELAXED) != reinterpret_cast<ULONG_PTR>(currentThread())) {
    bugCheck("SPIN_LOCK_NOT_OWNED: spin lock released by a thread that does not hold it");
  }
  __atomic_store_n(spinLock, 0, __ATOMIC_RELEASE);
  currentIrql = newIrql;
}

KIRQL KeGetCurrentIrql() { return currentIrql; }
VOID KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
  *oldIrql = currentIrql;
  if (newIrql < currentIrql) bugCheck("IRQL_NOT_GREATER_OR_EQUAL");
  currentIrql = newIrql;
}
VOID KeLowerIrql(KIRQL newIrql) { currentIrql = newIrql; }

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (frequency) frequency->QuadPart = 10'000'000;
  LARGE_INTEGER counter;
  counter.QuadPart = static_cast<LONGLONG>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
  return counter;
}

ULONG KeQueryTimeIncrement() { return 156'250; }  // 15.625 ms in 100-ns units, the usual clock tick

VOID KeQuerySystemTime(PLARGE_INTEGER currentTime) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // 100-ns units since 1601-01-01
  currentTime->QuadPart = (static_cast<LONGLONG>(now.tv_sec) + 11'644'473'600LL) * 10'000'000 + now.tv_nsec / 100;
}

VOID KeStallExecutionProcessor(ULONG microSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microSeconds);
  while (std::chrono::steady_clock::now() < end) {
  }
}

HANDLE PsGetCurrentThreadId() { return currentThread(); }
