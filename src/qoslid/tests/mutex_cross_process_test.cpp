// The cross-process mutex between threads, objects and real processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "helper_process.h"
#include "qoslid/MutexCrossProcess.h"
#include "qoslid/folders.h"
#include "qosysq/utf.h"
#include "shared_object_tree.h"

namespace {

using qoslid::test::HelperProcess;

class MutexCrossProcess : public qoslid::test::FreshSharedObjectTree {};

// Tries without waiting, from a fresh thread because the mutex lets its own thread in again. The
// same thread unlocks, so a successful probe leaves the mutex free.
bool otherThreadGets(qoslid::MutexCrossProcess& mutex) {
    bool locked = false;
    std::thread([&] {
        qoerr::Status status;
        locked = mutex.lockFor(0, status);
        if (locked) mutex.unlock();
    }).join();
    return locked;
}

TEST_F(MutexCrossProcess, ReentrantForItsThreadAndExclusiveForOthers) {
    HelperProcess other;
    ASSERT_EQ(other.call("mutex Registry"), "ok");
    qoerr::Status status;
    qoslid::MutexCrossProcess mutex("Registry", status);
    ASSERT_EQ(status.code, 0) << status.text();

    mutex.unlock();  // not held: nothing happens
    // Three locks need three unlocks. The loop below probes at 3 and 2 holds and releases one each
    // time; the probe after it sees the last hold, and only the third unlock lets the helper in.
    for (int i = 0; i < 3; ++i) mutex.lock(status);
    ASSERT_EQ(status.code, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(other.call("lockfor Registry 0"), "timeout");
        EXPECT_FALSE(otherThreadGets(mutex));
        mutex.unlock();
    }
    EXPECT_EQ(other.call("lockfor Registry 0"), "timeout");
    mutex.unlock();
    EXPECT_EQ(other.call("lockfor Registry 0"), "locked");
    // A timeout is an ordinary answer and no error: the call returns false and the status stays 0.
    EXPECT_FALSE(mutex.lockFor(0, status));
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(other.call("unlock Registry"), "ok");
    EXPECT_TRUE(otherThreadGets(mutex));
    EXPECT_TRUE(mutex.lockFor(0, status));
    mutex.unlock();
}

TEST_F(MutexCrossProcess, AHolderKilledMidwayFreesTheLock) {
    HelperProcess holder;
    ASSERT_EQ(holder.call("mutex Held"), "ok");
    ASSERT_EQ(holder.call("lock Held"), "ok");
    qoerr::Status status;
    qoslid::MutexCrossProcess mutex("Held", status);
    EXPECT_FALSE(mutex.lockFor(0, status));
    // The helper is reaped before this returns, so its process is gone, without ever having
    // unlocked, when the next attempt starts.
    holder.kill();
    EXPECT_TRUE(mutex.lockFor(5000, status));
    EXPECT_EQ(status.code, 0);
    mutex.unlock();
}

TEST_F(MutexCrossProcess, TwoObjectsOfOneNameInOneProcessExcludeEachOther) {
    qoerr::Status status;
    qoslid::MutexCrossProcess first("Twin", status);
    qoslid::MutexCrossProcess second("Twin", status);
    ASSERT_EQ(status.code, 0);
    first.lock(status);
    // Re-entrance belongs to the object, not to the name: the same thread holds `first`, yet
    // `second` is refused like any other holder.
    EXPECT_FALSE(second.lockFor(0, status));
    first.unlock();
    EXPECT_TRUE(second.lockFor(0, status));
    EXPECT_FALSE(first.lockFor(0, status));
    second.unlock();
    EXPECT_EQ(status.code, 0);
}

TEST_F(MutexCrossProcess, ALockFileThatCannotBeOpenedIsReported) {
    qoerr::Status status;
    const std::string folder = qoslid::sharedObjectFolder(qoslid::kLockSubfolder, status);
    // A directory under the lock file's name keeps it from being opened as a file.
    // CreateDirectoryW makes only the last folder of a path, so the call above has to have created
    // the parent, which set-up removed.
    ASSERT_TRUE(CreateDirectoryW(qosysq::utf8ToUtf16(folder + "\\Blocked").c_str(), nullptr));
    qoslid::MutexCrossProcess mutex("Blocked", status);
    EXPECT_EQ(status.code, -52006);
    const std::string text = status.text();
    // The status text is JSON, so each backslash of the path is doubled in it, and doubled once
    // more in these literals.
    for (const char* part : {"\"qoapalerr_resourceNotFound\"", "\"kSidlInvalidFileHandle\"", "\"kUsageTypeFilePath\"",
                             "\\\\lock\\\\Blocked\"", "\"kSidlUsageTypeErrno\"", "\"value_type\":\"int32_t\""}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    // A fresh status is needed, since `status` already holds the constructor's error. Locking an
    // object that failed to open reports an error of its own, and the unlock after it must be
    // harmless.
    qoerr::Status later;
    mutex.lock(later);
    EXPECT_EQ(later.code, -52008);
    mutex.unlock();
}

}  // namespace
