// Thread record and thread controller of a deliverable's copy of the platform layer.
#include <windows.h>

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>

#include "qoapal/thread.h"
#include "standin/threads.h"

namespace {

using nQOAPALS100::tStatus;

// An object whose run blocks until released, and reports the host name of its thread.
class GatedRun final : public nQOAPAL000::iThread {
public:
    // Both events are manual-reset and start unsignalled. Once set they stay set, so it does not
    // matter whether release() comes before or after run() reaches its wait.
    GatedRun() : started_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    // The thread uses these handles until run() returns, so it must be joined before the object
    // goes away.
    ~GatedRun() override {
        CloseHandle(started_);
        CloseHandle(release_);
    }
    void run() override {
        // The host limits a thread name to 15 bytes and a terminator, so 32 is ample.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        hostName = name;
        priority = GetThreadPriority(GetCurrentThread());
        ++runs;
        // Signalled only after the values above are written, so whoever returns from awaitStart()
        // finds them complete.
        SetEvent(started_);
        WaitForSingleObject(release_, INFINITE);
    }
    void awaitStart() { WaitForSingleObject(started_, INFINITE); }
    void release() { SetEvent(release_); }

    std::string hostName;
    // No thread has priority 99, so a run that never recorded its priority fails the comparison.
    int priority = 99;
    // Atomic because the tests read it while the thread may still be running.
    std::atomic<int> runs{0};

private:
    HANDLE started_;
    HANDLE release_;
};

// The second start must be refused before it touches the record, since overwriting the handle
// would leave the first thread without anyone to join it.
TEST(PlatformThreadController, SecondStartWhileRunningFailsAndLeavesTheThreadAlone) {
    GatedRun object;
    nQOAPAL000::tThreadController controller;
    tStatus status;
    controller.start(object, "qoswitchZR9", status);
    ASSERT_EQ(status.code, 0);
    // Makes sure the thread is inside run(), blocked on its gate, when the second start comes.
    object.awaitStart();
    const HANDLE first = controller.thread().handle;
    const std::uint32_t firstId = controller.thread().threadId;
    EXPECT_TRUE(controller.thread().running);
    EXPECT_TRUE(controller.thread().started);

    tStatus second;
    controller.start(object, "qoswitchZR9", second);
    EXPECT_EQ(second.code, -52016);
    EXPECT_STREQ(second.file, "tThreadController.cpp");
    EXPECT_EQ(second.line, 56u);
    EXPECT_EQ(std::string(second.component), std::string(ZR9_EXPECTED_COMPONENT).substr(0, 9));  // the record keeps 9
    EXPECT_EQ(controller.thread().handle, first);  // the running thread is untouched
    EXPECT_EQ(controller.thread().threadId, firstId);
    // A wait of zero only polls: the timeout shows that the first thread has not ended.
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(object.runs.load(), 1);

    // The gate has to open before join(), which waits without limit.
    object.release();
    controller.join();
    // join() clears both marks and the handle, and that is what lets the controller start again
    // below.
    EXPECT_FALSE(controller.thread().running);
    EXPECT_FALSE(controller.thread().started);
    EXPECT_EQ(controller.thread().handle, nullptr);
    EXPECT_EQ(object.hostName, "qoswitchZR9");
    EXPECT_EQ(object.priority, THREAD_PRIORITY_NORMAL);

    // Once joined, the controller starts a new thread.
    GatedRun again;
    tStatus third;
    controller.start(again, "qoswitch_sae::Worker", third);
    ASSERT_EQ(third.code, 0);
    again.awaitStart();
    again.release();
    controller.join();
    EXPECT_EQ(again.hostName, "qoswitch_sae::W");  // the host keeps 15 bytes
}

// start() returns before creating anything, so run() is never entered and the older error stays.
TEST(PlatformThreadController, AnErrorAlreadyInTheStatusStartsNothing) {
    GatedRun object;
    nQOAPAL000::tThreadController controller;
    tStatus status;
    status.setCodeIfMoreSevere(-52005, "x", "y", 1);
    controller.start(object, "qoswitchZR9", status);
    EXPECT_EQ(status.code, -52005);
    EXPECT_FALSE(controller.thread().started);
    EXPECT_EQ(object.runs.load(), 0);
}

// create() starts the thread suspended and corrects its priority before resuming it, whatever
// priority the host gave it.
TEST(PlatformThread, ANewThreadNotAtNormalPriorityIsSetToNormal) {
    for (int initial : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_NORMAL}) {
        SCOPED_TRACE(initial);
        standin_setNewThreadPriority(initial);
        GatedRun object;
        nQOAPAL000::tThread thread;
        tStatus status;
        // A lambda without captures converts to the plain function pointer create() takes; the
        // object travels through the void pointer.
        nQOAPAL000::tThread::create([](void* o) { static_cast<GatedRun*>(o)->run(); }, &object, thread, "qoswitchZR9",
                                    status);
        // Reset before the assertion below can leave the test, so that later tests do not inherit
        // the changed priority.
        standin_setNewThreadPriority(THREAD_PRIORITY_NORMAL);
        ASSERT_EQ(status.code, 0);
        object.awaitStart();
        EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_NORMAL);
        object.release();
        nQOAPAL000::tThread::join(thread);
        EXPECT_EQ(thread.handle, nullptr);
    }
}

// Without the started mark there is no valid handle to act on, so the call reports "not ready"
// with its fixed location instead of asking the system.
TEST(PlatformThread, PriorityOfARecordNeverStartedIsRefused) {
    nQOAPAL000::tThread thread;
    tStatus status;
    nQOAPAL000::tThread::setPriority(thread, status);
    EXPECT_EQ(status.code, -52010);
    EXPECT_STREQ(status.file, "thread.h");
    EXPECT_EQ(status.line, 968u);
    EXPECT_EQ(std::string(status.component), std::string(ZR9_EXPECTED_COMPONENT).substr(0, 9));
}

// The thread's entry function catches what escapes and returns 1, so the process goes on and the
// exit code tells of the failure. The null name skips the naming.
TEST(PlatformThread, AnExceptionEndsOnlyItsThread) {
    nQOAPAL000::tThread thread;
    tStatus status;
    nQOAPAL000::tThread::create([](void*) { throw std::runtime_error("boom"); }, nullptr, thread, nullptr, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(WaitForSingleObject(thread.handle, INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    // Read before join(), which closes the handle.
    EXPECT_TRUE(GetExitCodeThread(thread.handle, &exitCode));
    EXPECT_EQ(exitCode, 1u);
    nQOAPAL000::tThread::join(thread);
}

}  // namespace
