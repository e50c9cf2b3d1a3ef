/*
 * Runs DirectoryMonitor against real folders and checks which events end a wait and what the
 * status holds afterwards. A test folder has two names: host() for the standard library calls that
 * make changes, windows() for the monitor. Waits that must see a change run without limit, so a
 * missed event shows as a hang and not as a timing failure. Waits on a quiet folder use a short
 * limit and end with -52007. As that code blocks later waits, a test that needs another real wait
 * on the same status clears it first.
 */
#include "qoafa/directory_monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qoerr/json_details.h"
#include "test_folder.h"
#include "zr9test/blocked_waits.h"

namespace {

using qoafa::test::TestFolder;
namespace fs = std::filesystem;

constexpr std::uint32_t kForever = 0xFFFFFFFF;
// Long enough to tell "no change seen" from a missed event on a loaded machine; a change that
// is seen ends the wait at once.
constexpr std::uint32_t kQuietMs = 150;

std::string detailsOf(const qoerr::Status& status) {
    const char* text = status.text();
    return text != nullptr ? text : "(invalid)";
}

// The temporary stream is closed at the end of the statement, so the file is written by the time
// touch returns.
void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// The monitor of one folder, checked to be built without error.
struct Watched {
    explicit Watched(const TestFolder& folder) : paths{folder.windows()}, monitor(paths, 1, status) {
        EXPECT_EQ(status.code, 0) << detailsOf(status);
    }
    // Members are built in this order, and monitor's constructor uses both paths and status, so it
    // has to stay last.
    const char* paths[1];
    qoerr::Status status;
    qoafa::DirectoryMonitor monitor;
};

TEST(DirectoryMonitor, ChangesInTheFolderWakeAWait) {
    const TestFolder folder("changes");
    touch(folder.host() / "existing.txt");
    // Order matters: the rename needs the created file and the removal needs the renamed one.
    const std::function<void()> changes[] = {
        [&] { touch(folder.host() / "created.txt"); },
        [&] { fs::rename(folder.host() / "created.txt", folder.host() / "renamed.txt"); },
        [&] { fs::remove(folder.host() / "renamed.txt"); },
        [&] { std::ofstream(folder.host() / "existing.txt", std::ios::app) << "more"; },
        [&] { fs::create_directory(folder.host() / "sub"); },
    };
    Watched watched(folder);
    int index = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(index++);
        change();
        EXPECT_TRUE(watched.monitor.wait(kForever, watched.status));
        EXPECT_EQ(watched.status.code, 0);
        // Whatever else that change caused is drained: the folder is quiet again.
        EXPECT_FALSE(watched.monitor.wait(kQuietMs, watched.status));
        // The quiet wait left -52007 behind; if kept, it would make the next wait return false at
        // once.
        watched.status.clear();
    }
}

TEST(DirectoryMonitor, ChangeDuringTheWaitWakesIt) {
    const TestFolder folder("during");
    Watched watched(folder);
    // Taken here because the waiting thread is this one; inside the lambda it would name the
    // changer.
    const pid_t waiter = ::gettid();
    std::thread changer([&] {
        // Only once the wait sleeps: a change before it would end it at once as well.
        EXPECT_TRUE(zr9test::waitUntil([&] { return zr9test::threadAsleep(waiter); }));
        touch(folder.host() / "late.txt");
    });
    EXPECT_TRUE(watched.monitor.wait(kForever, watched.status));
    changer.join();
    EXPECT_EQ(watched.status.code, 0);
}

TEST(DirectoryMonitor, ManyChangesGiveOneWake) {
    const TestFolder folder("burst");
    Watched watched(folder);
    // All twenty files exist before the first wait, so their changes are already pending on one
    // notification.
    for (int i = 0; i < 20; ++i) {
        touch(folder.host() / ("f" + std::to_string(i)));
    }
    EXPECT_TRUE(watched.monitor.wait(kForever, watched.status));
    EXPECT_FALSE(watched.monitor.wait(kQuietMs, watched.status));
    EXPECT_EQ(watched.status.code, -52007);
}

TEST(DirectoryMonitor, ChangesInsideASubfolderDoNotWake) {
    const TestFolder folder("subfolder");
    // Made before the watch starts, since creating the subfolder is itself a change in the watched
    // folder.
    fs::create_directory(folder.host() / "sub");
    Watched watched(folder);
    touch(folder.host() / "sub" / "inner.txt");
    fs::remove(folder.host() / "sub" / "inner.txt");
    EXPECT_FALSE(watched.monitor.wait(kQuietMs, watched.status));
    EXPECT_EQ(watched.status.code, -52007);
}

TEST(DirectoryMonitor, TimeOutReportsTheRequestedTime) {
    const TestFolder folder("timeout");
    Watched watched(folder);
    EXPECT_FALSE(watched.monitor.wait(100, watched.status));
    EXPECT_EQ(watched.status.code, -52007);
    const std::string json = detailsOf(watched.status);
    EXPECT_NE(json.find(R"("error_constant":"qoapalerr_operationTimedOut")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("file":"qoafa\\internal\\DirectoryMonitorImpl","line":336,"component":"qoswitch_sae")"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("qoafa_debug":{"requested_timeout_ms":100})"), std::string::npos) << json;
    // A time-out is no system failure, so reportTimeout adds no win32 part.
    EXPECT_EQ(json.find("internal_error"), std::string::npos) << json;
    // A status that already holds an error makes wait do nothing.
    touch(folder.host() / "late.txt");
    // The change just made is pending, so a true result would mean that wait had looked past the
    // held error.
    EXPECT_FALSE(watched.monitor.wait(kForever, watched.status));
    EXPECT_EQ(watched.status.code, -52007);
}

TEST(DirectoryMonitor, StopEndsThisWaitAndEveryLaterOne) {
    const TestFolder folder("stop");
    Watched watched(folder);
    watched.monitor.stop();  // before the wait starts
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(watched.monitor.wait(kForever, watched.status));
    }
    EXPECT_EQ(watched.status.code, 0);
    // Now the folder has a change as well, but the stop event in slot 0 still wins.
    touch(folder.host() / "after-stop.txt");
    EXPECT_FALSE(watched.monitor.wait(kForever, watched.status));
    EXPECT_EQ(watched.status.code, 0);
}

TEST(DirectoryMonitor, StopFromAnotherThreadEndsAWaitInProgress) {
    const TestFolder folder("stop-thread");
    Watched watched(folder);
    // Sets the event through its handle instead of calling stop(). It may run before or after the
    // wait begins; the manual-reset event gives the same result.
    std::thread stopper([&] { SetEvent(watched.monitor.stopEvent()); });
    EXPECT_FALSE(watched.monitor.wait(kForever, watched.status));
    stopper.join();
    EXPECT_EQ(watched.status.code, 0);
}

TEST(DirectoryMonitor, DeletedFolderWakesOnceThenOnlyStopOrTimeOutEnd) {
    const TestFolder parent("deleted");
    const std::string windows = std::string(parent.windows()) + "\\watched";
    fs::create_directory(parent.host() / "watched");
    const char* paths[] = {windows.c_str()};
    qoerr::Status status;
    qoafa::DirectoryMonitor monitor(paths, 1, status);
    ASSERT_EQ(status.code, 0) << detailsOf(status);
    fs::remove_all(parent.host() / "watched");
    // The removal signals the folder, re-arming is refused with access denied, and wait drops the
    // folder but still returns true.
    EXPECT_TRUE(monitor.wait(kForever, status));
    EXPECT_EQ(status.code, 0);
    // Just the stop event is left in the wait set and it is not set yet, so the time limit ends
    // this wait.
    EXPECT_FALSE(monitor.wait(kQuietMs, status));
    EXPECT_EQ(status.code, -52007);
    status.clear();
    monitor.stop();
    EXPECT_FALSE(monitor.wait(kForever, status));
    EXPECT_EQ(status.code, 0);
}

TEST(DirectoryMonitor, SeveralFoldersAndStartFailures) {
    const TestFolder first("first");
    const TestFolder second("second");
    {
        const char* paths[] = {first.windows(), second.windows()};
        qoerr::Status status;
        qoafa::DirectoryMonitor monitor(paths, 2, status);
        ASSERT_EQ(status.code, 0);
        EXPECT_EQ(monitor.watchedCount(), 2u);
        // The second folder sits in slot 2, so this checks more than the first folder slot.
        touch(second.host() / "x");
        EXPECT_TRUE(monitor.wait(kForever, status));
        touch(first.host() / "y");
        EXPECT_TRUE(monitor.wait(kForever, status));
        EXPECT_EQ(status.code, 0);
    }
    {
        const std::string missing = std::string(first.windows()) + "\\missing";
        // The bad path sits in the middle: the loop stops there and the third folder is not
        // opened.
        const char* paths[] = {first.windows(), missing.c_str(), second.windows()};
        qoerr::Status status;
        qoafa::DirectoryMonitor monitor(paths, 3, status);
        EXPECT_EQ(status.code, -52008);
        EXPECT_EQ(monitor.watchedCount(), 1u);  // the folders before the failure
        const std::string json = detailsOf(status);
        EXPECT_NE(json.find(R"("error_constant":"qoapalerr_osFault")"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("line":288)"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("internal_error":{"api":"win32","code":)"), std::string::npos) << json;
        // Waits do nothing under the error.
        EXPECT_FALSE(monitor.wait(0, status));
        EXPECT_EQ(status.code, -52008);
    }
    {
        // One more than fits. Repeating the same folder is fine, as each entry gets a notification
        // of its own; the 64th is refused.
        std::vector<const char*> paths(64, first.windows());
        qoerr::Status status;
        qoafa::DirectoryMonitor monitor(paths.data(), paths.size(), status);
        EXPECT_EQ(status.code, -52008);
        EXPECT_EQ(monitor.watchedCount(), 63u);
    }
}

}  // namespace
