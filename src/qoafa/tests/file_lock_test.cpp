/*
 * Checks FileLock between processes, between streams of one process and between shared and
 * exclusive holders. The blocking tests follow one pattern: a holder takes the lock, another
 * thread calls lock(), and the test waits until the system lists that request as blocked before
 * the holder lets go. An atomic is changed just before the release and read by the thread right
 * after lock() returns, so a lock granted too soon is caught without fixed sleeps.
 */
#include "qoafa/file_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "locking_child.h"
#include "qoerr/exception.h"
#include "test_folder.h"
#include "zr9test/blocked_waits.h"

namespace {

using qoafa::test::LockingChild;
using qoafa::test::TestFolder;

std::string makeFile(const TestFolder& folder) {
    const auto path = folder.host() / "locked.config";
    // The stream closes at the end of the statement, so it does not stay open beside the handles
    // under test.
    std::ofstream(path) << "{}";
    return path.string();
}

// Waits until the system holds exactly this many lock requests on the file blocked.
bool awaitBlockedRequests(const std::string& path, int count) {
    return zr9test::waitUntil([&] { return zr9test::blockedLockRequests(path) == count; });
}

// The second locker returns from lock() only after the first has let go, by unlock or by exit.
TEST(FileLock, SecondProcessWaitsForTheFirst) {
    for (const auto how : {LockingChild::Release::unlock, LockingChild::Release::exit}) {
        SCOPED_TRACE(static_cast<char>(how));
        const TestFolder folder("two-processes");
        const std::string path = makeFile(folder);
        LockingChild child(path);
        // The child must hold the lock before this process tries, or the locker thread could get
        // it without waiting.
        ASSERT_EQ(child.awaitLocked(), 'L');

        std::FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        {
            // Lives in an inner block so that it is gone before fclose closes the handle it
            // borrowed.
            qoafa::FileLock lock(file);
            std::atomic<bool> released{false};
            std::atomic<bool> lockedBeforeRelease{false};
            std::thread locker([&] {
                lock.lock();
                lockedBeforeRelease = !released.load();
            });
            EXPECT_TRUE(awaitBlockedRequests(path, 1)) << "the second locker waits";
            // Set before the child is told to let go; the other way round, the locker could run in
            // between and report an early lock that was none.
            released = true;
            child.release(how);
            locker.join();
            EXPECT_FALSE(lockedBeforeRelease.load());
            lock.unlock();
        }
        std::fclose(file);
        EXPECT_TRUE(child.join());
    }
}

TEST(FileLock, ExcludesAnotherStreamOfThisProcess) {
    const TestFolder folder("same-process");
    const std::string path = makeFile(folder);
    std::FILE* first = std::fopen(path.c_str(), "r+b");
    // A second open gives a separate handle; locks belong to the handle, so the two compete even
    // inside one process.
    std::FILE* second = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    {
        qoafa::FileLock a(first);
        qoafa::FileLock b(second);
        a.lock();
        std::atomic<bool> unlocked{false};
        std::atomic<bool> early{false};
        std::thread other([&] {
            b.lock();
            // True if b got the lock while a had not yet announced its unlock.
            early = !unlocked.load();
            b.unlock();
        });
        EXPECT_TRUE(awaitBlockedRequests(path, 1)) << "the other stream waits";
        unlocked = true;
        a.unlock();
        other.join();
        EXPECT_FALSE(early.load());
        // Unlocked again: a third lock goes through at once.
        a.lock();
        a.unlock();
        a.unlock();  // an unlock of nothing is ignored
    }
    std::fclose(first);
    std::fclose(second);
}

TEST(FileLock, ConstructionFailuresThrowTheReport) {
    const TestFolder folder("failures");
    const std::string path = makeFile(folder);
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    // One failure is armed, so the construction below fails at its event and the later one
    // succeeds.
    qoafa::testing::failEventCreation(1, ERROR_NO_SYSTEM_RESOURCES);
    try {
        qoafa::FileLock lock(file);
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52008);
        const std::string json = e.what();
        // The win32 code 1450 is ERROR_NO_SYSTEM_RESOURCES, which shows that the injected error
        // reaches the report.
        for (const char* part : {R"("error_constant":"qoapalerr_osFault")",
                                 R"("file":"qoafa\\internal\\FileLockImpl","line":41,"component":"qoswitch_sae")",
                                 R"("internal_error":{"api":"win32","code":1450)"}) {
            EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
        }
    }
    EXPECT_NO_THROW(qoafa::FileLock{file});  // the injection is used up
    std::fclose(file);
    // A null stream has no descriptor, so the constructor stops at the handle check.
    EXPECT_THROW(qoafa::FileLock{nullptr}, qoerr::Exception);
}

}  // namespace

namespace {

// Shared locks coexist; an exclusive one waits until every shared holder has let go.
TEST(FileLock, SharedLocksCoexistAndHoldOffTheExclusiveOne) {
    const TestFolder folder("shared");
    const std::string path = makeFile(folder);
    // Three opens of one path, because each lock needs a handle of its own to count as a separate
    // holder.
    std::FILE* files[3] = {std::fopen(path.c_str(), "r+b"), std::fopen(path.c_str(), "r+b"),
                           std::fopen(path.c_str(), "r+b")};
    ASSERT_TRUE(files[0] != nullptr && files[1] != nullptr && files[2] != nullptr);
    {
        qoafa::FileLock reader1(files[0]);
        qoafa::FileLock reader2(files[1]);
        qoafa::FileLock writer(files[2]);
        reader1.lockShared();
        reader2.lockShared();  // does not wait
        std::atomic<int> readersLeft{2};
        std::atomic<bool> early{false};
        std::thread other([&] {
            writer.lock();
            // Both readers must be gone: a count of 2 or 1 here means that the exclusive lock came
            // too soon.
            early = readersLeft.load() != 0;
            writer.unlock();
        });
        EXPECT_TRUE(awaitBlockedRequests(path, 1)) << "the writer waits for both readers";
        readersLeft = 1;
        reader1.unlock();
        // Woken by that unlock or not, the writer waits again for the reader left.
        EXPECT_TRUE(awaitBlockedRequests(path, 1)) << "the writer waits for the second reader";
        // Drops to 0 before the unlock, as the writer may read it the moment reader2 lets go.
        readersLeft = 0;
        reader2.unlock();
        other.join();
        EXPECT_FALSE(early.load());
    }
    for (std::FILE* file : files) std::fclose(file);
}

}  // namespace
