// Delivery of change reports: queued by the asynchronous handler, delivered one at a time by the
// synchronous one, and lost (never fatal) when there is no sink or delivery fails.
#include <gtest/gtest.h>

#include "fakes.h"

namespace cache_test {
namespace {

using Names = std::vector<std::string>;

// Its address alone matters: it is the context that comes back with a report.
int expertTag = 0;

TEST(SyncNotifications, ReportsReachTheSinkWithTheExpertAndFailuresLoseOnlyTheirReport) {
    TestSink sink;
    sysapicpp::SyncNotificationHandler handler(&expertTag);
    EXPECT_FALSE(handler.hasSink());
    handler.notifyItems(1, {"PCI:a-b"});  // no sink: lost
    handler.setSink(&sink);
    EXPECT_TRUE(handler.hasSink());
    // One reference belongs to the test and one was taken by the handler in setSink.
    EXPECT_EQ(sink.references.load(), 2u);

    handler.notifyItem(1, "PCI:a-b");
    // The sink still records the report it answers with a failure, so it appears below as
    // reports[1]. The handler must not throw, and later reports must still get through.
    sink.answer = E_FAIL;
    handler.notifyItems(3, {"PCI:a-b", "USB:c-d"});
    handler.notifyItems(3, {"bad\xFF"});  // not UTF-8: dropped
    sink.answer = S_OK;
    // The three bytes E2 82 AC encode U+20AC, and the name must come back as the same bytes.
    handler.notifyItems(2, {"PCI:\xE2\x82\xAC"});
    const auto reports = sink.reports();
    // Four calls were made with a sink in place, and the one with the byte FF did not reach it.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].kind, 1u);
    EXPECT_EQ(reports[0].names, (Names{"PCI:a-b"}));
    EXPECT_EQ(reports[0].context, &expertTag);
    EXPECT_EQ(reports[1].kind, 3u);
    EXPECT_EQ(reports[1].names, (Names{"PCI:a-b", "USB:c-d"}));
    EXPECT_EQ(reports[2].names, (Names{"PCI:\xE2\x82\xAC"}));

    handler.clearSink();
    EXPECT_EQ(sink.references.load(), 1u);  // every reference taken was given back
    handler.notifyItems(1, {"PCI:a-b"});
    EXPECT_EQ(sink.reports().size(), 3u);
}

TEST(AsyncNotifications, QueueOnlyWhenThereIsSomethingToDeliverAndSomeoneToHearIt) {
    TestSink sink;
    sysapicpp::SyncNotificationHandler target(&expertTag);
    RecordingQueue queue;
    // Keeps no sink of its own: hasSink follows the target, which is why setting one on target is
    // enough.
    sysapicpp::AsyncNotificationHandler handler(target, queue);

    handler.notifyItems(1, {"PCI:a-b"});
    EXPECT_TRUE(queue.tasks.empty());  // no sink
    target.setSink(&sink);
    EXPECT_TRUE(handler.hasSink());
    handler.notifyItems(1, {});
    EXPECT_TRUE(queue.tasks.empty());
    handler.notifyItem(1, "PCI:a-b");
    handler.notifyItems(3, {"PCI:c-d"});
    ASSERT_EQ(queue.tasks.size(), 2u);
    EXPECT_TRUE(sink.reports().empty());  // nothing delivered on the reporting thread
    // Tasks run in the order they were queued, so the report of kind 1 comes before that of kind
    // 3.
    queue.runAll();
    const auto reports = sink.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, 1u);
    EXPECT_EQ(reports[0].names, (Names{"PCI:a-b"}));
    EXPECT_EQ(reports[1].kind, 3u);
    target.clearSink();
}

TEST(Tasks, RunSwallowsEveryExceptionAndAnEmptyHandleRunsTheNullTask) {
    int ran = 0;
    // Four kinds of throw: a plain number, the library's own exception, a standard one and a C
    // string. Catching std::exception alone would let some of them out.
    const std::vector<std::function<void()>> bodies = {
        [&] { ++ran; throw 42L; },
        [&] { ++ran; throw sysapicpp::UnexpectedException(__FILE__, __LINE__); },
        [&] { ++ran; throw std::runtime_error("x"); },
        [&] { ++ran; throw "text"; },
    };
    for (const auto& body : bodies) {
        sysapicpp::TaskHandle handle(new sysapicpp::FunctorTask<std::function<void()>>(body));
        EXPECT_NO_THROW(handle.task().run());
    }
    // Shows that the bodies really ran up to their throw and were not skipped.
    EXPECT_EQ(ran, 4);
    // A handle made without a task still gives a valid task to run, and a clone of it keeps the
    // NullTask type.
    sysapicpp::TaskHandle empty;
    EXPECT_NO_THROW(empty.task().run());
    std::unique_ptr<sysapicpp::Task> copy(empty.task().clone());
    EXPECT_NE(dynamic_cast<sysapicpp::NullTask*>(copy.get()), nullptr);
}

TEST(Tasks, TheAutoQueueForwardsCopiesAndDropsTasksWithoutInnerQueue) {
    auto inner = std::make_unique<RecordingQueue>();
    // Taken before the move, because inner is empty afterwards. It is valid while the auto queue
    // owns the object, so it is used inside the block below.
    RecordingQueue* recorded = inner.get();
    int ran = 0;
    {
        sysapicpp::AutoTaskQueue queue(std::move(inner));
        queue.queue(sysapicpp::TaskHandle(new sysapicpp::FunctorTask<std::function<void()>>([&] { ++ran; })));
        ASSERT_EQ(recorded->tasks.size(), 1u);
        recorded->runAll();
        EXPECT_EQ(ran, 1);
    }
    // Without an inner queue the task is accepted and dropped, so ran stays at 1.
    sysapicpp::AutoTaskQueue none(nullptr);
    none.queue(sysapicpp::TaskHandle(new sysapicpp::FunctorTask<std::function<void()>>([&] { ++ran; })));
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace cache_test
