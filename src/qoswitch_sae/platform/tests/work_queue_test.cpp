// The two-worker queue behind the expert's tasks: hand-off while busy, draining at destruction,
// single queuing of a work item, and tasks that throw.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <chrono>

#include <standin/win32_testing.h>

#include "qoerr/exception.h"
#include "qoswitch_sae/threaded_task_queue.h"

namespace {

using Body = std::function<void()>;

sysapicpp::TaskHandle task(Body body) { return sysapicpp::TaskHandle(new sysapicpp::FunctorTask<Body>(std::move(body))); }

std::string threadName() {
    // Zero-filled, so a failed call yields an empty name, and larger than the 16 bytes Linux needs
    // for a thread name with its terminator.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A task that reports that it started and then waits to be let go.
struct Gate {
    // One gate serves one run: a promise can be set only once, so a second run of the body, or a
    // second release, would throw. The order of the members matters too, since the shared future
    // is initialised from the release promise and must come after it.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Body body() {
        return [this] {
            entered.set_value();
            released.wait();
        };
    }
};

// Both workers are parked in gates, so the third task has to stay pending until the first gate
// opens. Getting its future then proves that the freed worker picked it up while the other was
// still held.
TEST(WorkQueue, ATaskQueuedWhileBothWorkersAreBusyRunsWhenOneFinishes) {
    // Declared before the queue: they outlive the workers that use them.
    Gate first, second;
    std::promise<std::string> third;
    std::mutex mutex;
    std::set<std::string> names;
    sysapicpp::ThreadedTaskQueue<2> queue;
    queue.queue(task([&] {
        { std::lock_guard<std::mutex> lock(mutex); names.insert(threadName()); }
        first.body()();
    }));
    queue.queue(task([&] {
        { std::lock_guard<std::mutex> lock(mutex); names.insert(threadName()); }
        second.body()();
    }));
    first.entered.get_future().wait();
    second.entered.get_future().wait();  // both run at once, one per worker
    auto thirdRan = third.get_future();
    queue.queue(task([&] { third.set_value(threadName()); }));
    first.release.set_value();
    EXPECT_EQ(thirdRan.get(), "qoswitch_sae::W");  // the host keeps 15 bytes of the name
    // The second worker is still parked here. Without this release the queue's destructor would
    // wait for it for ever.
    second.release.set_value();
    // Read without the mutex: each worker inserts its name before it sets its entered promise,
    // both promises were waited for, and the third task does not touch the set.
    EXPECT_EQ(names, std::set<std::string>{"qoswitch_sae::W"});
}

TEST(WorkQueue, DestructionRunsEveryPendingTaskAndJoinsBothWorkers) {
    std::atomic<int> ran{0};
    std::set<pid_t> workers;
    {
        Gate first, second;  // held by both workers at once, so both are seen
        sysapicpp::ThreadedTaskQueue<2> queue;
        // The set needs no mutex, because the second insert is queued only after the first task
        // has reported that it entered, which puts the two inserts in order.
        queue.queue(task([&] { workers.insert(gettid()); first.body()(); }));
        first.entered.get_future().wait();
        queue.queue(task([&] { workers.insert(gettid()); second.body()(); }));
        second.entered.get_future().wait();
        // All fifty tasks pile up behind the held workers. The gates open just before the scope
        // ends, so the destructor meets a filled queue and has to drain it, not merely stop idle
        // threads.
        for (int i = 0; i < 50; ++i) queue.queue(task([&] { ++ran; }));
        first.release.set_value();
        second.release.set_value();
    }
    EXPECT_EQ(ran.load(), 50);
    ASSERT_EQ(workers.size(), 2u);
    // A joined thread may take a moment to leave the process's task list.
    const auto gone = [&] {
        // Linux lists each live thread of the process under this folder by its thread id, so a
        // missing entry means the thread has ended.
        for (pid_t id : workers) {
            if (std::filesystem::exists("/proc/self/task/" + std::to_string(id))) return false;
        }
        return true;
    };
    // The bound makes a thread that was never joined fail the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(gone());
}

TEST(WorkQueue, TasksThatThrowEndQuietlyAndTheWorkersGoOn) {
    std::atomic<int> ran{0};
    {
        sysapicpp::ThreadedTaskQueue<2> queue;
        // Eight of the twelve tasks throw, against two workers. If a throw ended its worker, the
        // first two tasks would use up both and no counting task would run.
        for (int i = 0; i < 4; ++i) {
            queue.queue(task([] { throw 7L; }));
            queue.queue(task([] { qoerr::raiseError(-52005, "qoapalerr_invalidParameter"); }));
            queue.queue(task([&] { ++ran; }));
        }
    }
    EXPECT_EQ(ran.load(), 4);
}

// A plain work item that counts its runs.
struct CountingItem : nQOAPAL000::tWorkItemWrapper {
    std::atomic<int> runs{0};
    std::atomic<int> takes{0};
    void run() override { ++runs; }
    void take() override { ++takes; }
};

// The two blockers occupy both workers, so the item is certain to be still linked at its second
// post, which is refused. Without them a worker could take the item between the posts, and the
// second would be accepted as well.
TEST(WorkQueue, AWorkItemPostedTwiceIsQueuedOnce) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    CountingItem item;
    struct Blocker : nQOAPAL000::tWorkItemWrapper {
        Gate gate;
        void run() override { gate.body()(); }
        void take() override {}
    } a, b;
    {
        nQOAPALS100::tStatus status;
        nQOAPAL000::tWorkQueue<nQOAPAL000::tFastMutex, 2> queue(&section, status);
        ASSERT_FALSE(status.isFatal());
        EXPECT_TRUE(queue.post(a.node()));
        EXPECT_TRUE(queue.post(b.node()));
        a.gate.entered.get_future().wait();
        b.gate.entered.get_future().wait();
        EXPECT_TRUE(queue.post(item.node()));
        EXPECT_FALSE(queue.post(item.node()));
        a.gate.release.set_value();
        b.gate.release.set_value();
    }
    // Counted after the queue's scope has ended: its destructor runs what is pending, so one
    // accepted post has become exactly one take and one run.
    EXPECT_EQ(item.runs.load(), 1);
    EXPECT_EQ(item.takes.load(), 1);
    // The queue locks this section even while it is being destroyed, so the section may be deleted
    // only after the inner scope.
    DeleteCriticalSection(&section);
}

// Items are taken in posting order, so the broken one goes first and costs its worker. The
// counting item can then run only on the remaining worker, or beside the failure. The ten tasks go
// to a separate queue with its own section and are not affected.
TEST(WorkQueue, AWorkItemThatThrowsEndsItsWorkerOnlyAndTheQueueStillStops) {
    standin::DebugOutputCapture trace;
    std::atomic<int> ran{0};
    {
        sysapicpp::ThreadedTaskQueue<2> queue;
        struct Throwing : nQOAPAL000::tWorkItemWrapper {
            void run() override { throw std::runtime_error("broken item"); }
            void take() override {}
        } broken;
        CRITICAL_SECTION section;
        InitializeCriticalSection(&section);
        CountingItem after;
        {
            nQOAPALS100::tStatus status;
            nQOAPAL000::tWorkQueue<nQOAPAL000::tFastMutex, 2> raw(&section, status);
            raw.post(broken.node());
            raw.post(after.node());
            for (int i = 0; i < 10; ++i) queue.queue(task([&] { ++ran; }));
        }  // the worker left runs what is pending and both are joined
        EXPECT_EQ(after.runs.load(), 1);
        DeleteCriticalSection(&section);
    }
    EXPECT_EQ(ran.load(), 10);
    EXPECT_NE(trace.text().find("worker ended by an exception: broken item"), std::string::npos) << trace.text();
}

}  // namespace
