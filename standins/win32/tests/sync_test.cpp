// Handles, last error, events, mutexes, semaphores, waits, threads, critical sections, TLS.
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <zr9test/blocked_waits.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the Win32 synchronization rules by driving objects from the test thread and, where
// ownership or identity matters, from a short-lived helper thread. Most waits use a zero timeout
// as a probe, but a successful probe of an auto-reset event, mutex or semaphore also changes it,
// so the order of the checks matters. Helpers store what they saw in locals of the test and are
// joined before those are read. HandleCloser closes its handle at scope end, skipping null and
// INVALID_HANDLE_VALUE.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TEST(Win32LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // 1234 is set by neither thread, so a later 0 shows that the new thread really read its own,
  // empty last error.
  DWORD seenByOther = 1234;
  std::thread([&] {
    seenByOther = GetLastError();
    // Set after the read: if the threads shared one error, the parent's check below would find
    // this code.
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Win32Handles, CloseTwiceAndInvalidHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  // Three kinds of invalid handle: already closed, null and made up.
  const HANDLE invalid[] = {event, nullptr, reinterpret_cast<HANDLE>(0x12345678)};
  for (HANDLE handle : invalid) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // INVALID_HANDLE_VALUE is also the current-process pseudo-handle: closing it does nothing.
  EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
  // A stale handle stays invalid even after new objects were created.
  HandleCloser fresh{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // If the value were reused, the stale handle would name the fresh event, and the wait below
  // would time out instead of failing.
  EXPECT_NE(fresh.handle, event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Handles, DuplicateKeepsObjectAlive) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // Closing the first handle drops only one reference. The set and the wait through the copy show
  // that the event itself lives on.
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(copy));
}

TEST(Win32Events, ManualAndAutoReset) {
  struct Case {
    BOOL manual;
    BOOL initial;
    // Results of two zero-timeout waits in a row, before the test sets the event itself.
    DWORD first;
    DWORD second;
  } cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},   // manual: stays set
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},   // auto: one waiter consumes it
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    HandleCloser event{CreateEventW(nullptr, c.manual, c.initial, nullptr)};
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), c.second);
    // No wait comes between set and reset, so the last probe must time out for both kinds,
    // whatever the initial state.
    EXPECT_TRUE(SetEvent(event.handle));
    EXPECT_TRUE(ResetEvent(event.handle));
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
  }
}

TEST(Win32Waits, TimeoutWaitsAtLeastTheTime) {
  HandleCloser event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // The steady clock can't be moved by a change of the system time. Only a lower bound is checked,
  // since a busy machine may wake the thread later.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event.handle, 50), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Win32Waits, SetFromAnotherThreadWakesWaiter) {
  HandleCloser event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  // Taken here, on the test thread, because the setter must watch this thread and not itself.
  const pid_t waiter = ::gettid();
  std::thread setter([&] {
    // Only once the waiter sleeps in its wait: the set must wake it, not be found by it.
    EXPECT_TRUE(zr9test::waitUntil([&] { return zr9test::threadAsleep(waiter); }));
    SetEvent(event.handle);
  });
  EXPECT_EQ(WaitForSingleObject(event.handle, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(Win32Waits, MultipleAnyReportsLowestSignalledIndexAndAllNeedsEvery) {
  // All three are manual-reset, so the waits below leave their state alone. With only b and c set,
  // wait-any gives index 1, the lower of the two, and wait-all times out until a is set as well.
  HandleCloser a{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HandleCloser b{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  HandleCloser c{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  const HANDLE handles[] = {a.handle, b.handle, c.handle};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a.handle);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0);
}

TEST(Win32Waits, WaitAllConsumesNothingUntilAllAreSignalled) {
  HandleCloser autoEvent{CreateEventW(nullptr, FALSE, TRUE, nullptr)};
  HandleCloser manual{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  const HANDLE handles[] = {autoEvent.handle, manual.handle};
  // If this failed wait took the auto-reset event on its way to the unset manual one, the single
  // wait after it would time out.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(autoEvent.handle, 0), WAIT_OBJECT_0);  // still set
}

TEST(Win32Waits, BadArgumentsFail) {
  // Already set, so a list that was wrongly accepted would show as WAIT_OBJECT_0.
  HandleCloser event{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  // Every entry is a valid handle, so the count, one over the limit, is the only reason to fail.
  std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event.handle);
  const HANDLE twice[] = {event.handle, event.handle};
  struct Case {
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  } cases[] = {
      {0, twice, FALSE, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, ERROR_INVALID_PARAMETER},
      {2, twice, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // wait-any allows repeats
}

TEST(Win32Mutexes, RecursiveOwnershipAndNotOwner) {
  // TRUE makes this thread the owner at depth 1. The wait below raises that to 2, so it takes two
  // releases before another thread can get in.
  HandleCloser mutex{CreateMutexW(nullptr, TRUE, nullptr)};
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);  // owner re-enters
  DWORD otherResult = 0;
  DWORD otherError = 0;
  std::thread([&] {
    otherResult = WaitForSingleObject(mutex.handle, 0);
    // The error is read inside the helper because it belongs to the thread whose call failed.
    otherError = ReleaseMutex(mutex.handle) ? 0 : GetLastError();
  }).join();
  EXPECT_EQ(otherResult, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
  // The depth is back at 0, so the former owner is refused like any other thread.
  EXPECT_FALSE(ReleaseMutex(mutex.handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  std::thread([&] { otherResult = WaitForSingleObject(mutex.handle, 0); }).join();
  EXPECT_EQ(otherResult, WAIT_OBJECT_0);
}

// WAIT_ABANDONED still grants ownership, so the taker has to release the mutex like any owner. The
// three parts of the test share one mutex, and each must leave it free for the next.
TEST(Win32Mutexes, OwnerThatEndsAbandonsTheMutexToTheNextWaiter) {
  HandleCloser mutex{CreateMutexW(nullptr, FALSE, nullptr)};
  std::thread([&] {
    WaitForSingleObject(mutex.handle, 0);
    WaitForSingleObject(mutex.handle, 0);  // owned twice, released never
  }).join();
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.handle));  // owned once by the taker
  EXPECT_FALSE(ReleaseMutex(mutex.handle));
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);  // abandonment is reported once
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
  // A thread that released what it took abandons nothing when it ends.
  std::thread([&] {
    WaitForSingleObject(mutex.handle, 0);
    ReleaseMutex(mutex.handle);
  }).join();
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.handle));

  // A waiter blocked on a living owner wakes when the owner ends, and learns of it by index.
  HandleCloser event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // The owner sets taken once it holds the mutex, then keeps it until finish is set. Without this
  // handshake the waiter could find the mutex free and get a plain WAIT_OBJECT_0 + 1.
  HandleCloser taken{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HandleCloser finish{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread owner([&] {
    WaitForSingleObject(mutex.handle, INFINITE);
    SetEvent(taken.handle);
    WaitForSingleObject(finish.handle, INFINITE);
  });
  WaitForSingleObject(taken.handle, INFINITE);
  DWORD waited = 0;
  std::thread waiter([&] {
    // The event is never set, so only the mutex at index 1 can end this wait.
    const HANDLE both[] = {event.handle, mutex.handle};
    waited = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    ReleaseMutex(mutex.handle);
  });
  SetEvent(finish.handle);
  owner.join();
  waiter.join();
  EXPECT_EQ(waited, WAIT_ABANDONED_0 + 1);
}

TEST(Win32Mutexes, NamesAreSharedInTheProcess) {
  HandleCloser first{CreateMutexA(nullptr, FALSE, "Local\\zr9-test-mutex")};
  ASSERT_NE(first.handle, nullptr);
  // Creation succeeds either way, so the last error is what tells a new object (0) from one that
  // already had the name. Read it before another call can replace it.
  EXPECT_EQ(GetLastError(), 0u);
  HandleCloser second{CreateMutexA(nullptr, TRUE, "Local\\zr9-test-mutex")};
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HandleCloser opened{OpenMutexA(SYNCHRONIZE, FALSE, "Local\\zr9-test-mutex")};
  EXPECT_NE(opened.handle, nullptr);
  // The initial-owner request of the second create was ignored: another thread can take it.
  DWORD otherResult = 0;
  // Needs another thread: if the creator did own the mutex, its own wait would succeed by re-entry
  // and prove nothing.
  std::thread([&] {
    otherResult = WaitForSingleObject(opened.handle, 0);
    ReleaseMutex(opened.handle);
  }).join();
  EXPECT_EQ(otherResult, WAIT_OBJECT_0);

  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Local\\zr9-no-such-mutex"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Events and mutexes share one set of names, and the handles above still keep this name in use.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Local\\zr9-test-mutex"), nullptr);  // other kind
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Semaphores, CountsAndLimits) {
  // An initial count of 3 exceeds the maximum of 2.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HandleCloser semaphore{CreateSemaphoreW(nullptr, 1, 2, nullptr)};
  EXPECT_EQ(WaitForSingleObject(semaphore.handle, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // -1 can't be a count, so the 0 seen later must have been written by the release. The count goes
  // from 1 to 0 by the first wait, then to 2 by the release, where one more would pass the
  // maximum.
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore.handle, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.handle, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, 0);  // untouched on failure
}

// A thread that runs until the test lets it go, then ends with the code the test chose.
struct HeldThread {
  // Borrowed from the test, which closes it.
  HANDLE release = nullptr;
  DWORD exitCode = 0;
};

// The parameter points into the test's stack frame, so the test has to wait for the thread's end
// before it returns.
DWORD WINAPI endWhenReleased(LPVOID parameter) {
  const auto* held = static_cast<const HeldThread*>(parameter);
  WaitForSingleObject(held->release, INFINITE);
  return held->exitCode;
}

// Ends right after setting the flag, so both the flag and a satisfied wait reveal that it ran. The
// flag is atomic because two threads use it.
DWORD WINAPI recordThatItRan(LPVOID parameter) {
  static_cast<std::atomic<bool>*>(parameter)->store(true);
  return 3;
}

TEST(Win32Threads, IdentityIsPerThreadAndNewInAForkedChild) {
  const DWORD parent = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), parent);  // asked twice, the same
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, parent);
  // The child's only thread is a new thread: it must not answer with the parent's identity.
  const pid_t child = ::fork();
  // The child answers through its exit status and leaves by _exit, so it runs no exit handlers or
  // test teardown copied from the parent.
  if (child == 0) {
    // fork copies the parent's memory, including an id that was remembered there. In the child's
    // single thread the Linux thread id equals the process id, hence the comparison with getpid.
    const DWORD own = GetCurrentThreadId();
    ::_exit(own != parent && own == static_cast<DWORD>(::getpid()) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally and not by a signal, so that is
  // tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetCurrentThreadId(), parent);
}

TEST(Win32Threads, WaitReturnsWhenTheThreadEndsWithItsExitCode) {
  HandleCloser release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // 7 differs from both STILL_ACTIVE and the initial 0 of code, so a result that was never written
  // can't pass.
  HeldThread held{release.handle, 7};
  DWORD id = 0;
  HandleCloser thread{CreateThread(nullptr, 0, endWhenReleased, &held, 0, &id)};
  ASSERT_NE(thread.handle, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  // The thread is still blocked on the release event, so it must read as running and the probe
  // must time out.
  EXPECT_TRUE(GetExitCodeThread(thread.handle, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(release.handle);
  EXPECT_EQ(WaitForSingleObject(thread.handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread.handle, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitForSingleObject(thread.handle, 0), WAIT_OBJECT_0);  // stays signalled
}

// A thread's last work after its start routine: a thread-local destructor, slowed so that a wait
// returning before the thread is gone shows.
struct ThreadExitRecord {
  // The Linux thread id, 0 until the thread stores it. The test looks it up after the wait.
  std::atomic<pid_t> hostId{0};
  std::atomic<bool> destructorRan{false};
};
struct SlowThreadEnd {
  ThreadExitRecord* record = nullptr;
  ~SlowThreadEnd() {
    // The record is attached only inside the start routine; without one there is nothing to report
    // to.
    if (record == nullptr) return;
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    record->destructorRan = true;
  }
};
DWORD WINAPI endSlowly(LPVOID parameter) {
  // Each thread gets its own object, destroyed after this routine has returned, while the thread
  // is shutting down.
  thread_local SlowThreadEnd end;
  end.record = static_cast<ThreadExitRecord*>(parameter);
  end.record->hostId = static_cast<pid_t>(::gettid());
  return 0;
}
// Linux lists each live thread of the process as a folder named by its id under /proc/self/task,
// so a missing folder means the thread is gone.
bool hostThreadExists(pid_t id) { return ::access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) == 0; }

// As on Windows, a satisfied wait on a thread handle means the thread has left the process: a
// caller that waited for its threads forks a single-threaded process.
TEST(Win32Threads, ASatisfiedWaitReturnsOnceTheThreadIsGone) {
  ThreadExitRecord single;
  HandleCloser one{CreateThread(nullptr, 0, endSlowly, &single, 0, nullptr)};
  ASSERT_NE(one.handle, nullptr);
  ASSERT_EQ(WaitForSingleObject(one.handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(single.destructorRan);
  EXPECT_FALSE(hostThreadExists(single.hostId));

  ThreadExitRecord first, second;
  HandleCloser a{CreateThread(nullptr, 0, endSlowly, &first, 0, nullptr)};
  HandleCloser b{CreateThread(nullptr, 0, endSlowly, &second, 0, nullptr)};
  ASSERT_NE(a.handle, nullptr);
  ASSERT_NE(b.handle, nullptr);
  const HANDLE both[2] = {a.handle, b.handle};
  // Wait-all has to keep the same promise for both threads, so each record is checked and not just
  // one.
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  for (const ThreadExitRecord* record : {&first, &second}) {
    EXPECT_TRUE(record->destructorRan);
    EXPECT_FALSE(hostThreadExists(record->hostId));
  }
  EXPECT_EQ(WaitForSingleObject(a.handle, 0), WAIT_OBJECT_0);  // a second wait finds it joined
}

TEST(Win32Threads, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  HandleCloser thread{CreateThread(nullptr, 0, recordThatItRan, &ran, CREATE_SUSPENDED, nullptr)};
  // A thread that ran although suspended ends at once: the wait would see it.
  EXPECT_EQ(WaitForSingleObject(thread.handle, 60), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ran.load());
  // ResumeThread returns the suspend count from before the call: 1 means it was suspended once and
  // may now run.
  EXPECT_EQ(ResumeThread(thread.handle), 1u);
  EXPECT_EQ(WaitForSingleObject(thread.handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ran.load());
}

TEST(Win32CriticalSections, RecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owner may enter again, which makes the depth 2 and is why two leaves follow.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  BOOL otherGot = TRUE;
  std::thread([&] { otherGot = TryEnterCriticalSection(&section); }).join();
  EXPECT_FALSE(otherGot);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&section);
    // The section must be left by the thread that entered it, and nobody may own it when it is
    // deleted below.
    if (otherGot) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(otherGot);
  DeleteCriticalSection(&section);
}

TEST(Win32Interlocked, OperationsReturnWhatWindowsReturns) {
  LONG value = 5;
  // Increment and decrement return the new value, while the exchange calls return the old one. The
  // value runs through 6, 5, 9 and 11.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 2), 9);
  // The old value comes back whether or not the swap happened, so a caller detects success by
  // comparing it with the comparand: 11 is not 0, so 1 is not stored.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 11);  // no match: unchanged
  EXPECT_EQ(value, 11);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 11), 11);
  EXPECT_EQ(value, 1);
  // Too large for 32 bits, so an increment that cut the value to LONG would show.
  LONGLONG big = 1LL << 40;
  EXPECT_EQ(InterlockedIncrement64(&big), (1LL << 40) + 1);

  LONG counter = 0;
  std::vector<std::thread> threads;
  // Four threads add 10000 each; a single lost update would leave the total below 40000.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

TEST(Win32ThreadLocalStorage, ValuesArePerThreadAndFreedSlotsStartEmpty) {
  const DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1;
  EXPECT_TRUE(TlsSetValue(index, &mine));
  // Starts non-null, so the null below must come from the other thread's empty slot.
  void* seenByOther = &mine;
  std::thread([&] { seenByOther = TlsGetValue(index); }).join();
  EXPECT_EQ(seenByOther, nullptr);
  // TlsGetValue returns null both for an empty slot and for a failure. Callers tell them apart by
  // the last error, so success has to clear an old one.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_EQ(GetLastError(), 0u);  // success clears the last error
  EXPECT_TRUE(TlsFree(index));
  EXPECT_FALSE(TlsFree(index));
  // Whether or not this is the same index again, the slot must not show the old pointer.
  const DWORD again = TlsAlloc();
  EXPECT_EQ(TlsGetValue(again), nullptr);
  TlsFree(again);
}

}  // namespace
