// Constructing the configuration file with its guards, and failures at each step.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qoerr/exception.h"
#include "qojsonconfig/lockable_file.h"
#include "locking_child.h"
#include "standin/machine_root.h"
#include "zr9test/blocked_waits.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() : windows("C:\\qojsonconfig-tests\\guards-" + std::to_string(::getpid())) {
        DWORD error = 0;
        standin::hostPathOf(std::u16string(windows.begin(), windows.end()), host, error);
        fs::remove_all(host);
        fs::create_directories(host);
        std::ofstream(host / "qoswitch.config") << "{}";
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(host, ignored);
    }
    std::string file() const { return windows + "\\qoswitch.config"; }
    std::string windows;
    fs::path host;
};

int openDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(LockableFileGuards, ConstructsWhileAnotherProcessHoldsTheLock) {
    const Folder folder;
    const std::string hostFile = (folder.host / "qoswitch.config").string();
    qoafa::test::LockingChild child(hostFile);
    ASSERT_EQ(child.awaitLocked(), 'L');
    // Nothing is locked by construction (nor by destruction), so it does not wait for the child:
    // it ends while the child holds on, and no lock request of this process queues behind it.
    std::atomic<bool> done{false};
    std::thread guards([&] {
        try {
            qojsonconfig::LockableFile file(folder.file().c_str());
            EXPECT_NE(file.stream(), nullptr);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        done = true;
    });
    EXPECT_TRUE(zr9test::waitUntil([&] { return done.load() || zr9test::blockedLockRequests(hostFile) > 0; }));
    EXPECT_TRUE(done.load()) << "the guards wait for the child's lock";
    child.release(qoafa::test::LockingChild::Release::unlock);  // lets guards that wait go on
    guards.join();
    EXPECT_TRUE(child.join());
}

TEST(LockableFileGuards, EveryFailingStepLeavesNothingOpen) {
    const Folder folder;
    const int before = openDescriptors();
    // The file cannot be opened.
    EXPECT_THROW(qojsonconfig::LockableFile((folder.windows + "\\missing\\qoswitch.config").c_str()), qoerr::Exception);
    EXPECT_EQ(openDescriptors(), before);
    // The critical section is refused.
    qojsonconfig::testing::failNextSectionCreation();
    try {
        qojsonconfig::LockableFile file(folder.file().c_str());
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52000);
    }
    EXPECT_EQ(openDescriptors(), before);
    // The file lock cannot create its event.
    qoafa::testing::failEventCreation(1, ERROR_NOT_ENOUGH_MEMORY);
    try {
        qojsonconfig::LockableFile file(folder.file().c_str());
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52008);
    }
    EXPECT_EQ(openDescriptors(), before);
    // And with nothing failing, the stream stays open as long as the object lives.
    {
        qojsonconfig::LockableFile file(folder.file().c_str());
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
