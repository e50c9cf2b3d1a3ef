// The scoped holder of a cross-process lock over a recursive in-process lock.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "qoslid/MutexCrossProcessLock.h"

namespace {

// Re-entrant per thread like the cross-process mutex; counts the calls and can refuse.
class RecursiveLock : public qoslid::LockableInterface {
public:
    // A status that already holds an error returns before the count, so `locks` counts only the
    // attempts made with a usable status.
    void lock(qoerr::Status& status) override {
        if (status.isError()) return;
        ++locks;
        // A refusal reports an error and takes nothing: `depth` stays as it was, so no unlock is
        // owed for it.
        if (refuse) {
            status.setCodeIfMoreSevere(-52008);
            return;
        }
        mutex.lock();
        ++depth;
    }
    void unlock() override {
        ++unlocks;
        // The call is counted even when nothing is held, so a surplus unlock shows up in `unlocks`
        // without releasing a mutex that nobody owns.
        if (depth == 0) return;
        --depth;
        mutex.unlock();
    }

    std::recursive_mutex mutex;
    int depth = 0;
    int locks = 0;
    int unlocks = 0;
    bool refuse = false;
};

// The probe needs a thread of its own: a recursive mutex would let the holding thread in again and
// look free. Whatever the probe gets it gives back, and the join makes `taken` ready to read.
bool lockedByAnotherThread(RecursiveLock& lock) {
    bool taken = false;
    std::thread([&] {
        taken = lock.mutex.try_lock();
        if (taken) lock.mutex.unlock();
    }).join();
    return !taken;
}

TEST(MutexCrossProcessLock, HoldsTheLockForItsScopeAndNests) {
    RecursiveLock lock;
    qoerr::Status status;
    {
        qoslid::MutexCrossProcessLock outer(&lock, status);
        EXPECT_TRUE(outer.locked());
        {
            qoslid::MutexCrossProcessLock inner(&lock, status);
            EXPECT_TRUE(inner.locked());
            EXPECT_EQ(lock.depth, 2);
        }
        EXPECT_EQ(lock.depth, 1);
        EXPECT_TRUE(lockedByAnotherThread(lock));
    }
    EXPECT_EQ(lock.depth, 0);
    EXPECT_FALSE(lockedByAnotherThread(lock));
    EXPECT_EQ(status.code, 0);
}

TEST(MutexCrossProcessLock, NothingIsLockedOrUnlockedAfterAnErrorOrAFailedLock) {
    RecursiveLock lock;
    {
        qoerr::Status status;
        status.setCodeIfMoreSevere(-1);
        qoslid::MutexCrossProcessLock guard(&lock, status);
        EXPECT_FALSE(guard.locked());
        EXPECT_EQ(status.code, -1);
    }
    // No attempt was counted, and the guard's destructor did not unlock what it never locked.
    EXPECT_EQ(lock.locks, 0);
    EXPECT_EQ(lock.unlocks, 0);

    lock.refuse = true;
    qoerr::Status status;
    {
        qoslid::MutexCrossProcessLock guard(&lock, status);
        EXPECT_FALSE(guard.locked());
    }
    EXPECT_EQ(status.code, -52008);
    // This time the attempt reached the lock and was refused; the missing unlock shows that the
    // guard remembers the failure until its destructor.
    EXPECT_EQ(lock.locks, 1);
    EXPECT_EQ(lock.unlocks, 0);

    // A warning does not stop the lock.
    lock.refuse = false;
    qoerr::Status warned;
    warned.setCodeIfMoreSevere(3);
    {
        qoslid::MutexCrossProcessLock guard(&lock, warned);
        EXPECT_TRUE(guard.locked());
    }
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_EQ(lock.depth, 0);
}

}  // namespace
