// The plug-and-play thread against a device host with simulated modules: modules that arrive or
// leave while it runs call the bound function, one call per notification; broadcasts of other
// device types are ignored; a window that cannot be made fails the construction.
#include <gtest/gtest.h>

#include <standin/device_notifications.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "device_test_support.h"
#include "qoerr/exception.h"
#include "qoswitch_sae/notification_dispatcher.h"
#include "qoswitch_sae/pnp_thread.h"

namespace {

using nQOAPAL000::tNotificationDispatcher;
using nQOAPAL000::tPnPThread;
using Function = boost::function<void()>;

// Calls of the bound function, with a wait for a number of them.
class CallCounter {
public:
    Function function() {
        return [this] {
            std::lock_guard guard(mutex_);
            ++calls_;
            changed_.notify_all();
        };
    }
    // Waits until `count` calls were made (bounded, so a lost notification fails instead of hanging).
    bool reaches(int count) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return calls_ >= count; });
    }
    int calls() {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
};

// One device host for the whole binary: one module present from the start. A host that does not
// start fails the suite with the reason; its tests and tear-down then find no host.
class PnPThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            host_ = std::make_unique<devhost_test::HostProcess>(
                std::vector<std::string>{"model=TK11,chassis=1,slot=2,serial=A1"});
        } catch (const std::exception& error) {
            FAIL() << "the device host did not start: " << error.what();
        }
    }
    static void TearDownTestSuite() {
        if (!host_) return;
        EXPECT_EQ(host_->stop(), 0) << host_->log();
        host_.reset();
    }
    void SetUp() override { ASSERT_TRUE(host_) << "no device host"; }
    static void control(const std::string& command) {
        bool ok = false;
        const std::string answer = host_->control(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    static std::unique_ptr<devhost_test::HostProcess> host_;
};

std::unique_ptr<devhost_test::HostProcess> PnPThreadTest::host_;

TEST_F(PnPThreadTest, ArrivalsAndRemovalsCallTheBoundFunctionOncePerNotification) {
    CallCounter counter;
    {
        nQOAPALS100::tStatus status;
        tPnPThread<Function> pnp(counter.function(), status);
        ASSERT_EQ(status.code, 0);
        // Modules present before the thread started are not notified.
        EXPECT_EQ(counter.calls(), 0);

        control("add model=TK12,chassis=1,slot=3,serial=B2");
        control("add model=TK21,chassis=1,slot=4,serial=B3");
        control("add model=TK22,chassis=1,slot=5,serial=B4");
        ASSERT_TRUE(counter.reaches(3)) << counter.calls();

        control("remove B2");
        ASSERT_TRUE(counter.reaches(4)) << counter.calls();
        // A surprise removal with a handle still open on the module.
        const auto paths = devhost_test::interfacePaths();
        HANDLE open = INVALID_HANDLE_VALUE;
        for (const auto& path : paths) {
            if (path.find("DEV_7A21") != std::string::npos) open = devhost_test::openDevice(path);
        }
        ASSERT_NE(open, INVALID_HANDLE_VALUE);
        control("surprise-remove B3");
        ASSERT_TRUE(counter.reaches(5)) << counter.calls();
        CloseHandle(open);
        control("remove B4");
        ASSERT_TRUE(counter.reaches(6)) << counter.calls();
    }
    // No notification was counted twice.
    EXPECT_EQ(counter.calls(), 6);
}

TEST_F(PnPThreadTest, TheWindowHearsTheDriversClassWithTheDeviceAsToken) {
    nQOAPALS100::tStatus status;
    const nQOAPALS100_tGUID classes[] = {nQOAPAL000::driverInterfaceClass()};
    tNotificationDispatcher dispatcher(classes, 1, status);
    ASSERT_EQ(status.code, 0);
    ASSERT_NE(dispatcher.window(), nullptr);
    // Broadcasts of other device types reach the window and are ignored.
    EXPECT_EQ(standin_broadcastDeviceChange(DBT_DEVTYP_PORT, DBT_DEVICEARRIVAL), 1u);
    EXPECT_EQ(standin_broadcastDeviceChange(DBT_DEVTYP_VOLUME, DBT_DEVICEARRIVAL), 1u);
    control("add model=TK13,chassis=1,slot=6,serial=C6");
    dispatcher.pump();
    ASSERT_EQ(dispatcher.queuedNotifications(), 1u);
    const auto* arrival = dispatcher.firstNotification();
    EXPECT_TRUE(arrival->arrived);
    EXPECT_TRUE(arrival->isDeviceInterface);
    EXPECT_TRUE(arrival->classGuid == nQOAPAL000::driverInterfaceClass());
    EXPECT_EQ(std::string(arrival->deviceMatchingToken.c_str()).rfind("PCI\\VEN_1A51&DEV_7A13", 0), 0u)
        << arrival->deviceMatchingToken.c_str();
    EXPECT_TRUE(dispatcher.takeNotification());

    control("remove C6");
    dispatcher.pump();
    ASSERT_EQ(dispatcher.queuedNotifications(), 1u);
    EXPECT_FALSE(dispatcher.firstNotification()->arrived);
    EXPECT_TRUE(dispatcher.takeNotification());
    EXPECT_FALSE(dispatcher.takeNotification());
    EXPECT_EQ(dispatcher.status().code, 0);

    // A stop wakes the pump, which closes the window and comes back without a notification.
    dispatcher.stop();
    dispatcher.stop();
    dispatcher.pump();
    EXPECT_EQ(dispatcher.queuedNotifications(), 0u);
    EXPECT_EQ(dispatcher.window(), nullptr);
}

TEST(NotificationDispatcher, KeepsAtMostEightSpareRecords) {
    nQOAPALS100::tStatus status;
    const nQOAPALS100_tGUID classes[] = {nQOAPAL000::kComPortInterfaceClass};
    tNotificationDispatcher dispatcher(classes, 1, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_TRUE(dispatcher.acceptsPortBroadcasts());
    for (int i = 0; i < 10; ++i) standin_broadcastDeviceChange(DBT_DEVTYP_PORT, DBT_DEVICEARRIVAL);
    standin_broadcastDeviceChange(DBT_DEVTYP_VOLUME, DBT_DEVICEARRIVAL);
    dispatcher.pump();
    EXPECT_EQ(dispatcher.queuedNotifications(), 10u);
    EXPECT_FALSE(dispatcher.firstNotification()->isDeviceInterface);
    while (dispatcher.takeNotification()) {
    }
    EXPECT_EQ(dispatcher.spareRecords(), 8u);
    for (int i = 0; i < 3; ++i) standin_broadcastDeviceChange(DBT_DEVTYP_PORT, DBT_DEVICEREMOVECOMPLETE);
    dispatcher.pump();
    EXPECT_EQ(dispatcher.queuedNotifications(), 3u);
    EXPECT_EQ(dispatcher.spareRecords(), 5u);
    EXPECT_FALSE(dispatcher.firstNotification()->arrived);
}

TEST(NotificationDispatcher, TheWindowClassIsNamedForProcessThreadAndObject) {
    nQOAPALS100::tStatus status;
    const nQOAPALS100_tGUID classes[] = {nQOAPAL000::driverInterfaceClass()};
    tNotificationDispatcher dispatcher(classes, 1, status);
    ASSERT_EQ(status.code, 0);
    // The hidden window is top-level (so it hears broadcasts) and carries its dispatcher.
    EXPECT_EQ(GetParent(dispatcher.window()), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(dispatcher.window(), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&dispatcher));
    EXPECT_EQ(GetWindowThreadProcessId(dispatcher.window(), nullptr), GetCurrentThreadId());
}

TEST(PnPThread, AFailedWindowCreationFailsTheConstruction) {
    CallCounter counter;
    standin_failNextWindowCreation();
    nQOAPALS100::tStatus status;
    try {
        tPnPThread<Function> pnp(counter.function(), status);
        FAIL() << "constructed";
    } catch (const qoerr::Exception& error) {
        EXPECT_EQ(error.status().code, -52003);
    }
    EXPECT_EQ(status.code, -52003);
    EXPECT_STREQ(status.file, "tNotificationDispatcher.cpp");
    EXPECT_EQ(status.line, 99u);
    EXPECT_STREQ(status.component, "qoswitch_");
    // The next construction makes its window.
    nQOAPALS100::tStatus next;
    tPnPThread<Function> pnp(counter.function(), next);
    EXPECT_EQ(next.code, 0);
}

TEST(PnPThread, DestroyingAnIdleThreadReturns) {
    CallCounter counter;
    for (int round = 0; round < 3; ++round) {
        nQOAPALS100::tStatus status;
        auto pnp = std::make_unique<tPnPThread<Function>>(counter.function(), status);
        ASSERT_EQ(status.code, 0);
        pnp.reset();
    }
    EXPECT_EQ(counter.calls(), 0);
}

TEST(PnPThread, AnErrorAlreadyInTheCallersStatusStartsNothing) {
    CallCounter counter;
    nQOAPALS100::tStatus status;
    status.setCodeIfMoreSevere(-52005, "caller", "caller.cpp", 1);
    EXPECT_THROW(tPnPThread<Function>(counter.function(), status), qoerr::Exception);
    EXPECT_EQ(status.code, -52005);
}

}  // namespace
