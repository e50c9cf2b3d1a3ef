// Kernel sessions and the module's resource lock, with client threads in process.
#include <string>
#include <vector>

#include "session_fixture.h"

namespace sasstest {
namespace {

constexpr int32_t kInvalid = static_cast<int32_t>(0xBFFA500F);
constexpr int32_t kHeld = static_cast<int32_t>(0xBFFA5010);
constexpr int32_t kNotHeld = static_cast<int32_t>(0xBFFA5011);
constexpr int32_t kStale = static_cast<int32_t>(0xBFFA9179);
constexpr int32_t kInterrupted = -52025;

// The lock passes from a to b by releaseIfHeld, then from b to c and from c to d by
// destroySession.
TEST_F(SessionTest, TwoSessionsOnTwoThreadsTakeTheLockInTurn) {
    KernelSession* a = open();
    KernelSession* b = open();
    KernelSession* c = open();
    auto first = lockAsync(a);
    ASSERT_EQ(finished(first), 0);

    tStatus again;
    // Called on the test thread, since a second lock by the holder must be refused at once; a wait
    // here would block the test for good.
    a->lock(again);
    EXPECT_EQ(again.code, kHeld);
    EXPECT_STREQ(again.file, "sass/kernelSession/LockingSession");
    EXPECT_EQ(checkLocked(a), 0) << "the first hold stays";

    auto second = lockAsync(b);
    EXPECT_TRUE(stillWaiting(second));
    EXPECT_EQ(checkLocked(c), kNotHeld);
    a->releaseIfHeld();
    EXPECT_EQ(finished(second), 0);
    EXPECT_EQ(checkLocked(a), kNotHeld);
    EXPECT_EQ(checkLocked(b), 0);
    // b holds the lock now. A stray release would signal it free, and the wait of c below would
    // end early.
    a->releaseIfHeld();  // not held: frees nothing

    // Closing a valid session that holds the lock lets the next one in.
    auto third = lockAsync(c);
    EXPECT_TRUE(stillWaiting(third));
    destroySession(b);
    EXPECT_EQ(finished(third), 0);
    destroySession(a);
    destroySession(c);
    KernelSession* d = open();
    auto fresh = lockAsync(d);
    EXPECT_EQ(finished(fresh), 0) << "the close of the holder freed the lock";
    destroySession(d);
}

// Session 0 holds, 1 to 3 wait and 4 asks only after the invalidation, so waits under way and
// later attempts are both covered.
TEST_F(SessionTest, InvalidationWakesEveryWaiterOneAfterTheOther) {
    std::vector<KernelSession*> sessions;
    for (int i = 0; i < 5; ++i) sessions.push_back(open());
    auto holder = lockAsync(sessions[0]);
    ASSERT_EQ(finished(holder), 0);
    std::vector<std::future<int32_t>> waiters;
    for (int i = 1; i < 4; ++i) waiters.push_back(lockAsync(sessions[i]));
    for (auto& waiter : waiters) EXPECT_TRUE(stillWaiting(waiter));

    device->buffers.resourceLock().invalidate();
    for (auto& waiter : waiters) EXPECT_EQ(finished(waiter), kInvalid);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(checkLocked(sessions[i]), kNotHeld);
    tStatus late;
    sessions[4]->lock(late);
    EXPECT_EQ(late.code, kInvalid);
    EXPECT_STREQ(late.file, "sass/kernelResourceLock/KernelResourceLock");
    for (auto* session : sessions) destroySession(session);
}

TEST_F(SessionTest, AnAlertedWaiterFailsAndTheLockStaysAsItWas) {
    KernelSession* a = open();
    KernelSession* b = open();
    KernelSession* c = open();
    auto holder = lockAsync(a);
    ASSERT_EQ(finished(holder), 0);
    auto client = std::make_shared<InProcessRequestor>();
    // Passing client instead of the default requestor gives the test a handle to alert just this
    // wait.
    auto gone = lockAsync(b, client);
    EXPECT_TRUE(stillWaiting(gone));
    client->alert();
    EXPECT_EQ(finished(gone), kInterrupted);
    EXPECT_EQ(checkLocked(a), 0);
    EXPECT_EQ(checkLocked(b), kNotHeld);

    // The interrupted wait gave nothing away: the holder still excludes others until it releases.
    auto next = lockAsync(c);
    EXPECT_TRUE(stillWaiting(next));
    a->releaseIfHeld();
    EXPECT_EQ(finished(next), 0);
    destroySession(a);
    destroySession(b);
    destroySession(c);
}

TEST_F(SessionTest, ClosingAnInvalidSessionTouchesNothing) {
    KernelSession* a = open();
    KernelSession* b = open();
    auto holder = lockAsync(a);
    ASSERT_EQ(finished(holder), 0);
    // The counter goes from 7 to 8, so a and b, both opened at 7, turn invalid together.
    ++device->generation;  // a reset by another handle
    EXPECT_FALSE(a->isValid());
    tStatus stale;
    a->checkValid(stale);
    EXPECT_EQ(stale.code, kStale);
    EXPECT_STREQ(stale.file, "atut/session/InvalidatableSession");
    destroySession(a);

    KernelSession* later = open();
    EXPECT_TRUE(later->isValid());
    auto waiter = lockAsync(later);
    EXPECT_TRUE(stillWaiting(waiter)) << "the invalid session's close released nothing";
    // Releases on the lock itself, as the session that took it is gone; without this the waiter
    // would not end.
    device->buffers.resourceLock().release();
    EXPECT_EQ(finished(waiter), 0);

    // b was opened at 7 and the counter stands at 8; revalidate alone must make it valid, without
    // a new open.
    b->revalidate();
    EXPECT_TRUE(b->isValid());
    tStatus fine;
    b->checkValid(fine);
    EXPECT_EQ(fine.code, 0);
    destroySession(b);
    destroySession(later);
}

TEST_F(SessionTest, AResetReattachesItsCallerToTheNewLockNotHeld) {
    KernelSession* caller = open();
    auto held = lockAsync(caller);
    ASSERT_EQ(finished(held), 0);
    tStatus created;
    // Declared in this scope because the caller's close below still releases its lock, which must
    // be alive then.
    SwitchStateBufferController next(created);  // the new helper's lock and buffers
    ASSERT_EQ(created.code, 0);
    // The steps of a reset by hand: the old lock is made unusable, the counter moves on, and the
    // caller alone is attached to the new lock and revalidated.
    device->buffers.resourceLock().invalidate();
    ++device->generation;
    caller->attach(&next.resourceLock());
    caller->revalidate();
    EXPECT_TRUE(caller->isValid());
    EXPECT_EQ(caller->resourceLock(), &next.resourceLock());
    EXPECT_EQ(checkLocked(caller), kNotHeld);
    auto again = lockAsync(caller);
    EXPECT_EQ(finished(again), 0) << "keep lock: the caller takes the new lock";
    destroySession(caller);  // valid and holding: frees the new lock
    tStatus free;
    // Runs on the test thread and would block for good if the close had kept the lock.
    next.resourceLock().acquire(free);
    EXPECT_EQ(free.code, 0);
}

TEST_F(SessionTest, OpenBuildsNothingOnFailureAndHonoursTheModulesState) {
    // Every refused pool allocation of the open fails it cleanly, until one open succeeds.
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 20u);
        const size_t before = standin::kernel::livePoolAllocations().size();
        // With n = 1 the first allocation is refused, with n = 2 the second, and so on until n
        // exceeds what an open needs and the session is built.
        standin::kernel::failPoolAllocationAfter(n);
        tStatus openStatus;
        KernelSession* session = createSession(*device, *device, nullptr, openStatus);
        // Zero turns the refusal off before the checks, so it cannot hit a later allocation.
        standin::kernel::failPoolAllocationAfter(0);
        if (session != nullptr) {
            EXPECT_EQ(openStatus.code, 0);
            destroySession(session);
            break;
        }
        EXPECT_EQ(openStatus.code, -52000);
        EXPECT_EQ(standin::kernel::livePoolAllocations().size(), before);
    }
    EXPECT_EQ(device->activeCount(), 0u) << "the open is uncounted whatever its outcome";

    device->hasLock = false;  // a module below the level that has a lock
    KernelSession* early = open();
    EXPECT_EQ(early->resourceLock(), nullptr);
    tStatus lockStatus;
    // A session without a lock can be opened, but locking it gives the same code as an invalidated
    // lock.
    early->lock(lockStatus);
    EXPECT_EQ(lockStatus.code, kInvalid);
    destroySession(early);

    device->halt();
    tStatus stopped;
    EXPECT_EQ(createSession(*device, *device, nullptr, stopped), nullptr);
    EXPECT_EQ(stopped.code, -52022);
    tStatus failed;
    failed.setCodeIfMoreSevere(-3, "c", "c", 1);
    // The device is still stopped, yet the earlier -3 is kept and not replaced by -52022.
    EXPECT_EQ(createSession(*device, *device, nullptr, failed), nullptr);
    EXPECT_EQ(failed.code, -3);
}

}  // namespace
}  // namespace sasstest
