// The configuration-change thread: change reports reach the cache and, on a worker thread, the
// framework's sink, kind by kind in ascending order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes.h"
#include "item_fixture.h"
#include "qoswitch_sae/event_notification_handler.h"
#include "qoswitch_sae/threaded_task_queue.h"

namespace item_test {
namespace {

using Names = std::vector<std::string>;

// Counts hasSink questions (one per reported kind) and answers as told.
class SinkProbe : public sysapicpp::NotificationHandler {
public:
    // Without a target the probe reports that there is no sink and drops notifications; with one
    // it passes both on.
    explicit SinkProbe(sysapicpp::NotificationHandler* target = nullptr) : target_(target) {}
    void notifyItem(std::uint32_t kind, const std::string& name) override { notifyItems(kind, {name}); }
    void notifyItems(std::uint32_t kind, const std::vector<std::string>& names) override {
        if (target_ != nullptr) target_->notifyItems(kind, names);
    }
    bool hasSink() override {
        // The question is counted before it is answered, so a waiting test may wake while the
        // asking thread has not yet acted on the answer.
        std::lock_guard<std::mutex> lock(mutex_);
        ++asked_;
        changed_.notify_all();
        return target_ != nullptr && target_->hasSink();
    }
    // Returns at once if the count has already been reached, so it does not matter whether the
    // change thread or the test gets here first. There is no time limit.
    void waitForQuestions(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return asked_ >= count; });
    }

private:
    sysapicpp::NotificationHandler* target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
};

// Records queued reports in order.
class OrderQueue : public sysapicpp::TaskQueue {
public:
    // The task is only looked at, not run: its kind is noted and the handle goes at the end of the
    // call, so nothing reaches a sink through this queue.
    void queue(sysapicpp::TaskHandle handle) override {
        // A task that is no notification is noted as kind 0, which makes the comparison in the
        // tests fail instead of passing unseen.
        auto* task = dynamic_cast<sysapicpp::FunctorTask<sysapicpp::NotifyWorkItem>*>(&handle.task());
        std::lock_guard<std::mutex> lock(mutex);
        kinds.push_back(task == nullptr ? 0 : task->function().kind);
    }
    std::mutex mutex;
    std::vector<std::uint32_t> kinds;
};

class ChangeThread : public ::testing::Test {
protected:
    // The cache is synchronised once while a_ is the only module, so later changes are seen
    // against that state. No change thread runs until a test calls start.
    ChangeThread() : config_(std::make_unique<ItemConfiguration>("", std::vector<config_test::FakeModule>{a_})) {
        factory_ = std::make_unique<qoswitch_sae::SwitchItemFactory>(config_->sync(), config_->editing());
        cache_ = std::make_unique<sysapicpp::ItemCache>(*factory_);
        cache_->synchronize();
    }
    void start(sysapicpp::NotificationHandler& target, sysapicpp::TaskQueue& queue) {
        async_ = std::make_unique<sysapicpp::AsyncNotificationHandler>(target, queue);
        // The handler works on the configuration, the cache and the asynchronous notifier, so they
        // all have to exist before its thread is started.
        handler_ = std::make_unique<qoswitch_sae::EventNotificationHandler>(config_->sync(), *cache_, *async_);
        nQOAPALS100::tStatus status;
        controller_.start(*handler_, qoswitch_sae::EventNotificationHandler::kThreadName, status);
        ASSERT_FALSE(status.isFatal());
    }
    ~ChangeThread() override {
        // stop() resets config_, so a null pointer here means that the test has already stopped
        // the thread itself.
        if (config_ != nullptr) stop();
    }
    // Stopping the configuration ends the thread, which is joined before the configuration goes.
    void stop() {
        config_->sync().stop();
        controller_.join();
        config_.reset();
    }
    Names cached() {
        cache_->synchronize();
        Names names;
        cache_->getItemNames(names);
        return names;
    }
    static std::string nameOf(const config_test::FakeModule& module) {
        return qoswitch_sae::itemNameFromDeviceKey(module.resource);
    }

    // Has to stay declared before config_: members are initialised in order of declaration, and
    // the constructor builds config_ from a_.
    const config_test::FakeModule a_ = config_test::makeModule(1, 2, "A1");
    const config_test::FakeModule b_ = config_test::makeModule(1, 3, "B2");
    std::unique_ptr<ItemConfiguration> config_;
    std::unique_ptr<qoswitch_sae::SwitchItemFactory> factory_;
    std::unique_ptr<sysapicpp::ItemCache> cache_;
    std::unique_ptr<sysapicpp::AsyncNotificationHandler> async_;
    std::unique_ptr<qoswitch_sae::EventNotificationHandler> handler_;
    nQOAPAL000::tThreadController controller_;
};

TEST_F(ChangeThread, AnArrivalReachesTheSinkAsItsItemNameOnAWorkerThread) {
    cache_test::TestSink sink;
    sysapicpp::SyncNotificationHandler target(nullptr);
    target.setSink(&sink);
    sysapicpp::AutoTaskQueue queue(std::make_unique<sysapicpp::ThreadedTaskQueue<2>>());
    start(target, queue);
    // The module list is changed before the signal, so the woken thread already finds b_ in it.
    config_->modules().modules = {a_, b_};
    config_->sync().signalChange();
    const auto reports = sink.waitFor(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, 1u);
    EXPECT_EQ(reports[0].names, (Names{nameOf(b_)}));
    // The slash of the device key has become a dash in the item name, directly after the revision.
    EXPECT_NE(nameOf(b_).find("REV_01-0000"), std::string::npos);
    EXPECT_NE(reports[0].thread, std::this_thread::get_id());
    EXPECT_EQ(cached(), (Names{nameOf(a_), nameOf(b_)}));
    // The change thread is ended before the sink is taken away, as the sink is a local of this
    // test.
    stop();
    target.clearSink();
}

// Swapping a_ for b_ gives two kinds from one signal: 1 for the added b_ and 3 for the changed a_.
// They must be queued as 1, then 3.
TEST_F(ChangeThread, KindsAreHandledInAscendingOrder) {
    cache_test::TestSink sink;
    sysapicpp::SyncNotificationHandler target(nullptr);
    target.setSink(&sink);
    SinkProbe forwarding(&target);
    OrderQueue queue;
    start(forwarding, queue);
    config_->modules().modules = {b_};  // a_ unplugged (changed), b_ added
    config_->sync().signalChange();
    // A kind's question comes before its report is queued, so the second question alone does not
    // mean that the second report is there. The join in stop() makes the list complete, and lets
    // it be read without the lock.
    forwarding.waitForQuestions(2);
    stop();
    EXPECT_EQ(queue.kinds, (std::vector<std::uint32_t>{1, 3}));
    target.clearSink();
}

TEST_F(ChangeThread, WithoutASinkTheCacheIsUpdatedAndNothingIsQueued) {
    SinkProbe probe;
    OrderQueue queue;
    start(probe, queue);
    config_->modules().modules = {a_, b_};
    config_->sync().signalChange();
    // With nothing queued there is no report to wait for; the question about the sink is the sign
    // that the change thread has dealt with the arrival.
    probe.waitForQuestions(1);
    EXPECT_EQ(cached(), (Names{nameOf(a_), nameOf(b_)}));
    stop();
    EXPECT_TRUE(queue.kinds.empty());
}

}  // namespace
}  // namespace item_test
