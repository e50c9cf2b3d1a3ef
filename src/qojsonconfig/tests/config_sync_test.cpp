// Change detection of the synchronized configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "config_fixture.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/lockable_file.h"
#include "qojsonconfig/renamer.h"
#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/expert_configuration.h"

namespace config_test {
namespace {

using qojsonconfig::ChangeMap;

// Holds one synchronized configuration over the test's file, with a_ as the only module at the
// start. Tests then change the module list or the file, signal, and compare the reported kinds.
// sync_ is declared last, so it is destroyed before the file, factory and provider passed to it.
class ConfigSync : public ::testing::Test {
protected:
    // The module list is filled before sync_ exists, so a_ belongs to the starting snapshot and is
    // not reported later as an arrival.
    void SetUp() override {
        path_ = configPath();
        file_ = std::make_unique<qojsonconfig::LockableFile>(path_.c_str());
        factory_.modules = {a_};
        sync_ = std::make_unique<qojsonconfig::SynchronizedConfiguration>(*file_, factory_, provider_);
    }
    // Signals and waits on the same thread, which works only because a signal given before the
    // wait is kept. Call it after a real difference: a signal without changes leaves the wait
    // blocked.
    ChangeMap waitAfterSignal() {
        sync_->signalChange();
        ChangeMap changes;
        EXPECT_TRUE(sync_->waitForChanges(changes));
        return changes;
    }

    const FakeModule a_ = makeModule(1, 2, "A");
    const FakeModule b_ = makeModule(1, 3, "B");
    std::string path_;
    FakeFactory factory_;
    qojsonconfig::PXIAliasFactory aliases_{nullptr, "Switch"};
    qoswitch_sae::AttributeProvider provider_{aliases_, nullptr};
    std::unique_ptr<qojsonconfig::LockableFile> file_;
    std::unique_ptr<qojsonconfig::SynchronizedConfiguration> sync_;
};

TEST_F(ConfigSync, ArrivalsUnplugsAndReplugsAreReportedByKind) {
    EXPECT_EQ(sync_->snapshot()->entries().size(), 1u);
    factory_.modules = {a_, b_};
    EXPECT_EQ(waitAfterSignal(), (ChangeMap{{qojsonconfig::kDeviceAdded, {b_.resource}}}));
    // a_ leaves the module list but its entry stays stored, so the key exists on both sides and
    // counts as changed, not removed. Plugging it in again is a change for the same reason.
    factory_.modules = {b_};
    EXPECT_EQ(waitAfterSignal(), (ChangeMap{{qojsonconfig::kDeviceChanged, {a_.resource}}}));
    factory_.modules = {a_, b_};
    EXPECT_EQ(waitAfterSignal(), (ChangeMap{{qojsonconfig::kDeviceChanged, {a_.resource}}}));
}

TEST_F(ConfigSync, ChangesSavedByAnotherTransactionReachTheWaiter) {
    {
        qojsonconfig::LockableFile other(path_.c_str());
        FakeIterator devices(factory_.modules);
        qojsonconfig::Configuration transaction(other, devices, provider_);
        // The observer must be set before the save, because nothing else signals in this test;
        // without it the wait below would block.
        transaction.setObserver(sync_.get());
        qojsonconfig::SimpleRenamer(transaction).rename(a_.resource, "Renamed", false);
        transaction.saveIfChanged();
    }
    ChangeMap changes;
    ASSERT_TRUE(sync_->waitForChanges(changes));  // the observer already signalled
    EXPECT_EQ(changes, (ChangeMap{{qojsonconfig::kDeviceChanged, {a_.resource}}}));
    EXPECT_EQ(member(sync_->snapshot()->getEntry(a_.resource).fileBacked(), "alias"), "\"Renamed\"");
}

TEST_F(ConfigSync, DeletingAnAbsentEntryIsReportedAsRemoved) {
    factory_.modules = {};
    waitAfterSignal();  // a_ unplugged: changed
    {
        qojsonconfig::LockableFile other(path_.c_str());
        FakeIterator devices({});
        qojsonconfig::Configuration transaction(other, devices, provider_);
        // Both this transaction's iterator and the factory list no modules, so neither this merge
        // nor the later reload creates the entry anew.
        transaction.data().removeEntry(a_.resource);
        transaction.saveIfChanged();
    }
    EXPECT_EQ(waitAfterSignal(), (ChangeMap{{qojsonconfig::kDeviceRemoved, {a_.resource}}}));
}

TEST_F(ConfigSync, AMalformedFileKeepsTheLastSnapshotUntilItIsRepaired) {
    const std::string good = readFile(path_);
    writeFile(path_, "{ broken");
    factory_.modules = {a_, b_};
    std::promise<ChangeMap> result;
    std::thread waiter([&] {
        ChangeMap changes;
        sync_->waitForChanges(changes);
        result.set_value(changes);
    });
    sync_->signalChange();
    // The failed reload reports nothing; the snapshot stays.
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(sync_->snapshot()->entries().size(), 1u);
    EXPECT_EQ(readFile(path_), "{ broken");
    writeFile(path_, good);
    sync_->signalChange();
    // The repaired file knows only a_, while the factory lists both modules, so the difference
    // from the last good snapshot is the arrival of b_.
    EXPECT_EQ(future.get(), (ChangeMap{{qojsonconfig::kDeviceAdded, {b_.resource}}}));
    waiter.join();
}

TEST_F(ConfigSync, DestroyingTheObjectEndsAWait) {
    std::atomic<int> answer{-1};
    // Read before the waiter starts: a later rise of this count shows that a reload has begun, so
    // sync_.reset() meets a thread inside the wait.
    const int loads = factory_.created.load();
    std::thread waiter([&] {
        ChangeMap changes;
        answer = sync_->waitForChanges(changes) ? 1 : 0;
    });
    // A signal without changes: the waiter reloads inside its wait and waits on.
    sync_->signalChange();
    while (factory_.created.load() == loads) std::this_thread::yield();
    sync_.reset();  // returns only after the waiter has left the object (ASan sees a later touch)
    waiter.join();  // the answer is stored after the wait returned, so read it after the join
    EXPECT_EQ(answer.load(), 0);
}

TEST(ChangeComputation, KeysAreComparedExactlyAndContentByPrint) {
    qojsonconfig::ConfigurationData before;
    before.addEntry("same", cJSON_Parse("{\"a\":1}"), cJSON_Parse("{\"r\":1}"));
    before.addEntry("gone", cJSON_Parse("{}"), cJSON_Parse("{}"));
    before.addEntry("runtime", cJSON_Parse("{}"), cJSON_Parse("{\"r\":1}"));
    qojsonconfig::ConfigurationData after(before);
    after.removeEntry("gone");
    after.removeEntry("runtime");
    // Only the run-time part differs, r being 1 before and 2 after, and that is enough for a
    // change.
    after.addEntry("runtime", cJSON_Parse("{}"), cJSON_Parse("{\"r\":2}"));
    // This key differs from "same" only in letter case, so it is an arrival, while "same" itself
    // has equal content and is not reported.
    after.addEntry("SAME", cJSON_Parse("{\"a\":1}"), cJSON_Parse("{\"r\":1}"));
    EXPECT_EQ(qojsonconfig::computeChanges(before, after),
              (ChangeMap{{1, {"SAME"}}, {2, {"gone"}}, {3, {"runtime"}}}));
}

}  // namespace
}  // namespace config_test
