// The simulated module's resource lock: one holder, waiters woken one per release, and an
// invalidation that fails every waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sass/kernel_resource_lock.h"
#include "sass/platform_events.h"

namespace {

using nQOAPALS100::tStatus;
using sass::KernelResourceLock;
using namespace std::chrono_literals;

TEST(PlatformEvents, CreatedEventStartsSignalledAndResetsItself) {
  tStatus status;
  // A non-null start value, so the wait below succeeds only if a real handle has replaced it.
  HANDLE event = reinterpret_cast<HANDLE>(1);
  nQOAPAL000::createEvent(event, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(nQOAPAL000::waitForEvent(event, status));
  // A timeout of 0 polls the event instead of blocking on it.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset: taken by the wait";
  CloseHandle(event);
}

TEST(PlatformEvents, FailedWaitReportsWaitFailure) {
  tStatus status;
  EXPECT_FALSE(nQOAPAL000::waitForEvent(nullptr, status));
  EXPECT_EQ(status.code, -52015);
  EXPECT_STREQ(status.component, "qozr9");
}

TEST(PlatformEvents, DoNothingOnAnErrorStatus) {
  tStatus status;
  status.code = -1;
  HANDLE event = reinterpret_cast<HANDLE>(1);
  nQOAPAL000::createEvent(event, status);
  // createEvent sets the handle to null before it creates one; the 1 still being here shows it
  // returned before that.
  EXPECT_EQ(event, reinterpret_cast<HANDLE>(1));
  EXPECT_FALSE(nQOAPAL000::waitForEvent(nullptr, status));
  EXPECT_EQ(status.code, -1);
}

TEST(KernelResourceLock, SecondAcquireWaitsUntilTheHolderReleases) {
  tStatus created;
  KernelResourceLock lock(created);
  ASSERT_EQ(created.code, 0);
  ASSERT_TRUE(lock.isValid());

  tStatus first;
  lock.acquire(first);
  ASSERT_EQ(first.code, 0);

  std::atomic<bool> acquired{false};
  auto second = std::async(std::launch::async, [&] {
    tStatus status;
    lock.acquire(status);
    acquired = true;
    return status.code;
  });
  // The thread must still be blocked after 100 ms; ending early would mean two holders.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(acquired);
  lock.release();
  EXPECT_EQ(second.get(), 0);
  // Gives back the hold of the finished thread; the event has no owner, so another thread may
  // release it.
  lock.release();
}

TEST(KernelResourceLock, InvalidationFailsEveryWaiterAndEveryLaterAcquire) {
  tStatus created;
  KernelResourceLock lock(created);
  tStatus holder;
  lock.acquire(holder);
  ASSERT_EQ(holder.code, 0);

  auto waiter = [&] {
    tStatus status;
    lock.acquire(status);
    return status.code;
  };
  auto a = std::async(std::launch::async, waiter);
  auto b = std::async(std::launch::async, waiter);
  EXPECT_EQ(a.wait_for(50ms), std::future_status::timeout);
  // Sets one signal for two waiters: the first to wake signals again in acquire, which wakes the
  // other.
  lock.invalidate();
  EXPECT_EQ(a.get(), KernelResourceLock::kInvalidLock);
  EXPECT_EQ(b.get(), KernelResourceLock::kInvalidLock);

  tStatus later;
  // Fails on valid_ before any wait, so it can run on the test thread.
  lock.acquire(later);
  EXPECT_EQ(later.code, KernelResourceLock::kInvalidLock);
  EXPECT_STREQ(later.component, "qozr9");
  EXPECT_FALSE(lock.isValid());
}

TEST(KernelResourceLock, AcquireWithAnErrorStatusNeitherWaitsNorTakesTheLock) {
  tStatus created;
  KernelResourceLock lock(created);
  tStatus holder;
  lock.acquire(holder);

  tStatus failed;
  failed.code = -52006;
  lock.acquire(failed);  // would block forever if it waited
  EXPECT_EQ(failed.code, -52006);

  lock.release();
  tStatus next;
  lock.acquire(next);
  EXPECT_EQ(next.code, 0) << "the failed acquire must not have consumed the release";
}

TEST(KernelResourceLock, OneHolderAtATimeUnderContention) {
  tStatus created;
  KernelResourceLock lock(created);
  // These are plain variables guarded by the lock alone; a second holder could push maxInside to 2
  // or lose a step of counter, which has to reach 4 * 500 = 2000.
  int inside = 0;
  int maxInside = 0;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        tStatus status;
        lock.acquire(status);
        ASSERT_EQ(status.code, 0);
        ++inside;
        maxInside = std::max(maxInside, inside);
        ++counter;
        // Must come before the release, or the next holder would count this thread as still
        // inside.
        --inside;
        lock.release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 2000);
  EXPECT_EQ(maxInside, 1);
}

}  // namespace
