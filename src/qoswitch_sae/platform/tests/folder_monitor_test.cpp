// The configuration-folder monitor: a change in the folder signals the configuration; destroying
// the monitor while it waits returns.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <standin/machine_root.h>

#include "config_fixture.h"
#include "qoerr/exception.h"
#include "qojsonconfig/lockable_file.h"
#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qoswitch_sae/folder_monitor_thread.h"

namespace {

// Append mode creates a missing file, so the first call for a name adds a new entry to the folder.
// The stream closes on return, which flushes the byte. The parent folder must exist already,
// because a failed open is not reported here.
void touch(const std::string& windowsFile) {
    std::ofstream out(config_test::hostPath(windowsFile), std::ios::app);
    out << "x";
}

TEST(FolderMonitor, EachWakeUpSignalsOnce) {
    std::filesystem::create_directories(config_test::hostPath("C:\\Watched"));
    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0;
    // The monitor is declared after the mutex, condition and counter, so it is destroyed first and
    // its callback never touches dead locals.
    qoswitch_sae::FolderMonitorThread monitor(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            ++signals;
            changed.notify_all();
        },
        "C:\\Watched");
    for (int round = 1; round <= 2; ++round) {
        touch("C:\\Watched\\file" + std::to_string(round));
        std::unique_lock<std::mutex> lock(mutex);
        // The test is "at least", since one new file may wake the monitor more than once; if round
        // 1 already gave two signals, round 2 passes at once. Checking under the lock also catches
        // a signal that came before the wait began.
        changed.wait(lock, [&] { return signals >= round; });
    }
    EXPECT_GE(signals, 2);
}

TEST(FolderMonitor, ANewFileInTheConfigurationFolderMakesTheConfigurationReload) {
    const std::string path = config_test::configPath();
    config_test::FakeFactory factory;
    factory.modules = {config_test::makeModule(1, 2, "A")};
    qojsonconfig::PXIAliasFactory aliases{nullptr, "Switch"};
    qoswitch_sae::AttributeProvider provider{aliases, nullptr};
    qojsonconfig::LockableFile file(path.c_str());
    qojsonconfig::SynchronizedConfiguration sync(file, factory, provider);
    qoswitch_sae::FolderMonitorThread monitor(sync, "C:\\Cfg");
    const config_test::FakeModule b = config_test::makeModule(1, 3, "B");
    // B joins the factory before the touch; in the opposite order the reload could run with only A
    // present and find nothing added.
    factory.modules.push_back(b);
    touch("C:\\Cfg\\other.txt");
    qojsonconfig::ChangeMap changes;
    ASSERT_TRUE(sync.waitForChanges(changes));
    EXPECT_EQ(changes, (qojsonconfig::ChangeMap{{qojsonconfig::kDeviceAdded, {b.resource}}}));
}

TEST(FolderMonitor, DestroyingItWhileItWaitsReturns) {
    std::filesystem::create_directories(config_test::hostPath("C:\\Quiet"));
    // A plain int is enough, because it is read only after the monitor's destructor has returned.
    int signals = 0;
    { qoswitch_sae::FolderMonitorThread monitor([&] { ++signals; }, "C:\\Quiet"); }
    EXPECT_EQ(signals, 0);
}

TEST(FolderMonitor, AFolderThatCannotBeWatchedThrows) {
    EXPECT_THROW(qoswitch_sae::FolderMonitorThread([] {}, "C:\\Missing\\Folder"), qoerr::Exception);
}

}  // namespace
