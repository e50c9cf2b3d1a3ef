// Closing sessions directly and across processes, listeners and their stop, and the registration
// object of an open.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zr9test/fresh_process.h"
#include "helper_process.h"
#include "qoerr/exception.h"
#include "qoslid/AutoCloseManager.h"
#include "qoslid/AutoCloseRegistration.h"
#include "qoslid/SessionInformationManagerSingleton.h"
#include "qoslid/SharedMemory.h"
#include "qoslid/folders.h"
#include "qosysq/utf.h"

namespace {

using qoslid::test::HelperProcess;
using zr9test::runInFreshProcess;

// Covers three ways a session gets closed: on the caller's own thread, by a listener thread that
// waits on named cross-process objects, and through the process-wide registry when a module is
// opened again. A manager refuses calls until its close function is set, so the tests set that
// first. HelperProcess is a second process driven by text commands, and it plays the owner of
// sessions that this process wants closed. Tests that touch the registry singleton go through
// runInFreshProcess and so leave nothing behind for the next test.
constexpr const char* kRegistration = "qoSwitchZR9SessionRegistration";

// An auto-close manager of this process with its own factories, as the registry makes one.
struct Closer {
    // The two thread factories are built from objects, so objects has to be declared before them.
    // The manager is declared last and so is destroyed first, while the mutex and factories handed
    // to it still exist.
    Closer() : objects(kRegistration, 4), threads(kRegistration, objects), signallers(objects) {
        mutex = std::make_unique<qoslid::MutexCrossProcess>("TestAutoCloseManagerMutex", status);
        manager = std::make_unique<qoslid::AutoCloser>(kRegistration, mutex.get(), objects, threads, signallers);
    }
    qoerr::Status status;
    qoslid::CrossProcessAutoCloseSharedObjectsFactory<std::uint32_t> objects;
    qoslid::CrossProcessAutoCloseThreadFactory<std::uint32_t, std::int32_t> threads;
    qoslid::CrossProcessAutoCloseThreadSignallerFactory<std::uint32_t, std::int32_t> signallers;
    std::unique_ptr<qoslid::MutexCrossProcess> mutex;
    std::unique_ptr<qoslid::AutoCloser> manager;
};

TEST(AutoClose, EveryCallBeforeTheCloseFunctionIsRefused) {
    Closer closer;
    for (int call = 0; call < 3; ++call) {
        // Each call gets a fresh status, because an error left by one call would otherwise be what
        // the next one is checked for.
        qoerr::Status status;
        if (call == 0) closer.manager->startListening(4, status);
        if (call == 1) closer.manager->stopListening(4, status);
        if (call == 2) closer.manager->closeSession(4, 1, status);
        EXPECT_EQ(status.code, -52003);
        const std::string text = status.text();
        EXPECT_NE(text.find("qoapalerr_softwareFaultAPALInternalUseOnly"), std::string::npos);
        EXPECT_NE(text.find("You must set the CloseFunctionPtr prior to calling any functions."), std::string::npos);
    }
}

TEST(AutoClose, SameProcessModeClosesOnTheCallersThread) {
    Closer closer;
    std::vector<std::uint32_t> closed;
    std::thread::id closingThread;
    // The function notes both the vi and the thread it runs on, which is how the test tells a
    // direct close from one made by a listener.
    closer.manager->setCloseFunction([&](std::uint32_t vi) {
        closed.push_back(vi);
        closingThread = std::this_thread::get_id();
        return 0;
    }, closer.status);
    closer.manager->closeSession(17, qoslid::kAutoCloseSameProcess, closer.status);
    EXPECT_EQ(closer.status.code, 0);
    // Exactly one entry is expected, so a second close of 17 would fail here as well.
    EXPECT_EQ(closed, std::vector<std::uint32_t>{17});
    EXPECT_EQ(closingThread, std::this_thread::get_id());
}

TEST(AutoClose, StoppingAWaitingListenerEndsItWithoutAClose) {
    Closer closer;
    std::atomic<int> closes{0};
    // The comma expression counts the call and still returns 0 as the result of the close.
    closer.manager->setCloseFunction([&](std::uint32_t) { return ++closes, 0; }, closer.status);
    closer.manager->startListening(21, closer.status);
    ASSERT_EQ(closer.status.code, 0) << closer.status.text();
    EXPECT_TRUE(closer.manager->listening(21));
    closer.manager->stopListening(21, closer.status);
    EXPECT_EQ(closer.status.code, 0) << closer.status.text();
    // This is checked directly after the stop, so stopListening must have finished with the
    // listener by the time it returns.
    EXPECT_FALSE(closer.manager->listening(21));
    // The stop wakes the listener just as a request does; a count of 0 shows that the listener
    // told the two apart.
    EXPECT_EQ(closes.load(), 0);
    // The vi can listen again.
    closer.manager->startListening(21, closer.status);
    EXPECT_TRUE(closer.manager->listening(21));
}

// A signaller factory whose objects cannot be made (as when no semaphore can be created).
struct NoSignallers : qoslid::CrossProcessAutoCloseThreadSignallerFactoryInterface<std::uint32_t, std::int32_t> {
    // The caller gets both a null pointer and the error -52008, so the manager must not rely on
    // having a signaller when it stops a listener.
    std::unique_ptr<qoslid::CrossProcessAutoCloseThreadSignallerInterface<std::uint32_t, std::int32_t>> create(
        std::uint32_t, qoerr::Status& status) override {
        qoerr::ErrorReport(-52008, "qoapalerr_osFault").moveInto(status);
        return nullptr;
    }
};

// The manager's end joins its listeners: one that no signaller can reach must still end, and
// without a close. Run in a process of its own, whose end the test waits for.
TEST(AutoClose, AManagerWithoutSignallersStillEndsItsWaitingListener) {
    runInFreshProcess([] {
        // The counter stands outside the inner block because it is read after the manager is gone,
        // and the listener may use it until then.
        std::atomic<int> closes{0};
        {
            qoerr::Status status;
            qoslid::CrossProcessAutoCloseSharedObjectsFactory<std::uint32_t> objects(kRegistration, 4);
            qoslid::CrossProcessAutoCloseThreadFactory<std::uint32_t, std::int32_t> threads(kRegistration, objects);
            NoSignallers signallers;
            qoslid::MutexCrossProcess mutex("TestAutoCloseNoSignallerMutex", status);
            // Declared last, the manager is the first to be destroyed at the end of the block.
            // That destruction is the step under test: if it could not end the listener, the
            // process would hang there.
            qoslid::AutoCloser manager(kRegistration, &mutex, objects, threads, signallers);
            manager.setCloseFunction([&](std::uint32_t) { return ++closes, 0; }, status);
            manager.startListening(61, status);
            ASSERT_EQ(status.code, 0) << status.text();
            // Without a listener really waiting, the end of the block would prove nothing.
            ASSERT_TRUE(manager.listening(61));
        }
        EXPECT_EQ(closes.load(), 0);
    });
}

TEST(AutoClose, ARequestFromAnotherProcessIsServedByTheOwnersListener) {
    HelperProcess owner;
    // The close function comes with "single", so this must precede "listen", which starts a
    // listener in the owner.
    ASSERT_EQ(owner.call("single"), "ok");
    // Registers module 31 with session 7 in the owner, in the mode that lets any process ask for
    // the close.
    ASSERT_EQ(owner.call("listen 31 7"), "ok");
    // This manager uses the same registration name as the owner's, and that is how its request for
    // session 7 reaches the listener over there.
    Closer closer;
    // This function closes nothing. It is set only because the manager refuses closeSession
    // without one; the real close runs in the owner.
    closer.manager->setCloseFunction([](std::uint32_t) { return 0; }, closer.status);
    closer.manager->closeSession(7, qoslid::kAutoCloseAnyProcess, closer.status);
    EXPECT_EQ(closer.status.code, 0) << closer.status.text();
    // The owner lists the sessions its own close function has seen, so "7" proves that the close
    // ran there and ran once.
    EXPECT_EQ(owner.call("closed"), "7");
}

// Copies the shared word while holding its lock, so a value is not read halfway through another
// process's change. It uses a status of its own and leaves that of the test alone.
std::int32_t readWord(qoslid::SharedMemoryInterface& word) {
    qoerr::Status status;
    word.lock(status);
    std::int32_t value = 0;
    std::memcpy(&value, word.data(), sizeof value);
    word.unlock();
    return value;
}

// A request from another process that is on its way when the owner's manager ends (the owner's
// process is unloading) is answered: the requester does not wait out its second for -52007, and
// no count stays on the semaphore to wake the next listener of that session. The test is the
// requester of session 11. It holds its request's count back, so that the listener has not taken
// it when the manager ends (a moment that otherwise lasts microseconds), until the ending manager
// has moved on to stop session 12, which it does once it is done with session 11.
TEST(AutoClose, ARequestInFlightWhenTheOwnersManagerEndsIsAnswered) {
    HelperProcess owner;
    ASSERT_EQ(owner.call("single"), "ok");
    ASSERT_EQ(owner.call("listen 51 11"), "ok");
    // The second listener serves as a marker: the ending manager stops it after session 11, so a
    // change of its word tells that session 11 has been dealt with.
    ASSERT_EQ(owner.call("listen 52 12"), "ok");
    qoerr::Status status;
    // Opens the same named objects that the owner's listener for session 11 uses, found by
    // registration name and vi. The size 4 is the one Closer gives its factory too.
    qoslid::CrossProcessAutoCloseSharedObjects<std::uint32_t> request(kRegistration, 11, 4, status);
    qoslid::CrossProcessAutoCloseSharedObjects<std::uint32_t> next(kRegistration, 12, 4, status);
    ASSERT_EQ(status.code, 0) << status.text();
    qoslid::SharedMemoryInterface& word = request.requestWord();
    // Both words must show a waiting listener first. Otherwise the kStopOrTaken looked for later
    // could have been there from the start.
    ASSERT_EQ(readWord(word), qoslid::kListenerWaiting);
    ASSERT_EQ(readWord(next.requestWord()), qoslid::kListenerWaiting);
    // Writes the request by hand, which is the first half of what a requester does. The second
    // half, releasing the semaphore, is left until after the manager has moved on.
    word.lock(status);
    ASSERT_EQ(status.code, 0) << status.text();
    std::memcpy(word.data(), &qoslid::kRequestClose, sizeof qoslid::kRequestClose);
    word.unlock();

    // Uses send and not call, because the helper leaves its loop on "exit" without writing an
    // answer.
    owner.send("exit");  // its manager ends with the process
    while (readWord(next.requestWord()) != qoslid::kStopOrTaken && !owner.ended()) std::this_thread::yield();
    ASSERT_EQ(readWord(next.requestWord()), qoslid::kStopOrTaken) << "the owner ended without stopping its listeners";
    // The test had put kRequestClose here, so finding kStopOrTaken means that the ending manager
    // took over the request and now owes an answer.
    EXPECT_EQ(readWord(word), qoslid::kStopOrTaken) << "the ending manager did not take the request";
    // Delivers the count that was held back. The owner has to consume it and then answer on the
    // reciprocal semaphore.
    request.semaphore().release();
    request.reciprocalSemaphore().timedWait(qoslid::kAcknowledgeTimeoutMs, status);
    EXPECT_EQ(status.code, 0) << "the request was not answered: " << status.text();
    // The owner must be gone before the semaphores are examined, since until then it could still
    // take or add a count.
    EXPECT_EQ(owner.wait(), 0);

    qoerr::Status left;
    // A wait of 0 ms merely tests for a count. The expected failure goes into a separate status.
    EXPECT_FALSE(request.semaphore().timedWait(0, left)) << "a count stayed behind";
    EXPECT_FALSE(request.reciprocalSemaphore().timedWait(0, left)) << "an answer stayed behind";
}

TEST(AutoClose, AnUnansweredRequestTimesOutAfterAboutASecond) {
    Closer closer;
    closer.manager->setCloseFunction([](std::uint32_t) { return 0; }, closer.status);
    const auto start = std::chrono::steady_clock::now();
    // Nothing listens for session 99, so the request is made and no answer can come.
    closer.manager->closeSession(99, qoslid::kAutoCloseAnyProcess, closer.status);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(closer.status.code, -52007);
    // The lower bound sits 100 ms under the second to allow for timer granularity, and the upper
    // one is wide so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

// The tests of the process's registry run in a process of their own: the registry, its close
// function, its records and a failure of its creation stay with a process until it ends.

// The registry admits a module held by another process in mode 2 after that process's listener
// closed its session.
TEST(AutoClose, ReserveClosesAnotherProcesssAnyProcessSession) {
    runInFreshProcess([] {
        HelperProcess owner;
        ASSERT_EQ(owner.call("single"), "ok");
        ASSERT_EQ(owner.call("listen 41 9"), "ok");
        qoerr::Status status;
        qoslid::SessionManager* manager = qoslid::SessionInformationManagerSingleton::getInstance(status);
        ASSERT_NE(manager, nullptr);
        {
            // The lock lives only in this block, so it is released before the checks. The owner's
            // close function takes the same registry lock to remove its record.
            qoslid::MutexCrossProcessLock held(manager, status);
            manager->setCloseFunction(held, [](std::uint32_t) { return 0; }, status);
            // The last code is the one a refused open carries; the registration test further down
            // expects the same value from its exception.
            manager->reserve(held, 41, static_cast<std::int32_t>(0xBFFA4001), status);
        }
        EXPECT_EQ(status.code, 0) << status.text();
        EXPECT_EQ(owner.call("closed"), "9");
        std::vector<qoslid::SessionInformation> left;
        manager->getSessions(41, left, status);
        // Empty means that the owner's record of session 9 is gone, and also that reserve adds no
        // record of its own.
        EXPECT_TRUE(left.empty());
    });
}

TEST(Registry, AFailedFirstCreationIsReportedToEveryLaterCall) {
    runInFreshProcess([] {
        qoerr::Status status;
        const std::string base = qoslid::sharedObjectFolder("", status);
        // A plain file with the name of the "shm" folder keeps that folder from being made, so the
        // registry's shared memory cannot be created.
        const std::u16string blocker = qosysq::utf8ToUtf16(base + "\\shm");
        // CREATE_NEW fails if the name is already taken, so the test stops here when the folder
        // has been made before.
        HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        EXPECT_EQ(qoslid::SessionInformationManagerSingleton::getInstance(status), nullptr);
        const std::int32_t first = status.code;
        EXPECT_EQ(first, -52013);
        // The obstacle is removed before the later calls, so the error they report can only be the
        // remembered one and not a new failure.
        ASSERT_TRUE(DeleteFileW(blocker.c_str()));
        for (int call = 0; call < 2; ++call) {
            // A fresh status starts without an error, so the code found in it must have been put
            // there by getInstance.
            qoerr::Status later;
            EXPECT_EQ(qoslid::SessionInformationManagerSingleton::getInstance(later), nullptr);
            EXPECT_EQ(later.code, first);
        }
    });
}

// A device finder that answers one module for every name.
class OneModule : public qoslid::DeviceFinderInterface {
public:
    explicit OneModule(std::uint32_t id) : id_(id) {}
    // The name and the extras are ignored in each of the lookups; they all pass their outputs on
    // to answer.
    void findDevice(const char*, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                    qoerr::Status& status, std::int32_t* found, const qoslid::DeviceLookupExtras&, std::int32_t) override {
        answer(deviceId, productId, claimFlag, status, found);
    }
    void findDevice(const char*, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                    qoerr::Status& status, std::int32_t* found, const qoslid::DeviceLookupExtras&) override {
        answer(deviceId, productId, claimFlag, status, found);
    }
    void findDeviceNoPreset(const char*, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                            qoerr::Status& status, const qoslid::DeviceLookupExtras&, std::int32_t) override {
        // This form has no found output, so null is passed and answer skips that write.
        answer(deviceId, productId, claimFlag, status, nullptr);
    }
    bool findDeviceNoPreset(const char*, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                            qoerr::Status& status, const qoslid::DeviceLookupExtras&) override {
        answer(deviceId, productId, claimFlag, status, nullptr);
        // Returns true even when the status already held an error and the outputs were left alone.
        return true;
    }
    void findDeviceIds(const char*, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, qoerr::Status&) override {}
    void normalizeResourceName(const char*, char*, bool, bool, qoerr::Status&) override {}

private:
    // Follows the status convention: with an error already present it writes nothing, so the
    // caller's values survive.
    void answer(std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag, qoerr::Status& status,
                std::int32_t* found) {
        if (status.isError()) return;
        deviceId = id_;
        productId = 0x7001;
        claimFlag = 1;
        // Zero stands for found here, the reverse of a boolean.
        if (found != nullptr) *found = 0;
    }
    std::uint32_t id_;
};

TEST(AutoCloseRegistration, RegistersUnlessSimulatedAndUndoesAnUncommittedOpen) {
    runInFreshProcess([] {
        // Another process holds module 13 (registered before this process takes the registry lock).
        HelperProcess other;
        // The helper builds a registry over the shared memory of the same name, so both processes
        // see one set of records.
        ASSERT_EQ(other.call("registry"), "ok");
        // Module 13, session 3, mode 1. The last part of the test shows that this record makes the
        // module unavailable to this process.
        ASSERT_EQ(other.call("register 13 3 1"), "ok");
        qoerr::Status status;
        qoslid::SessionManager* manager = qoslid::SessionInformationManagerSingleton::getInstance(status);
        ASSERT_NE(manager, nullptr) << status.text();
        OneModule finder(12);
        std::vector<std::uint32_t> closed;
        // Acts as the close of a real session: it notes the vi and removes the record itself. It
        // has its own status, so an error of the opening call does not stop the clean-up.
        auto close = [&](std::uint32_t vi) {
            closed.push_back(vi);
            qoerr::Status closing;
            // This lock is requested while the test's own lock object, held, is still in scope on
            // the same thread.
            qoslid::MutexCrossProcessLock again(manager, closing);
            manager->unregisterSession(again, vi, closing);
            return 0;
        };
        const std::array<std::uint8_t, 16> reserved{};
        // Asks for module 12 only, the id that finder answers for whatever name is given.
        auto sessions = [&] {
            std::vector<qoslid::SessionInformation> records;
            manager->getSessions(12, records, status);
            return records;
        };
        qoslid::MutexCrossProcessLock held(manager, status);
        {
            // The true marks the session as simulated, and no record must appear even while the
            // object lives.
            qoslid::AutoCloseRegistration simulated(held, "Sim", 50, true, manager, close, &finder, reserved);
            EXPECT_TRUE(sessions().empty());
        }
        {
            qoslid::AutoCloseRegistration failedOpen(held, "Switch", 51, false, manager, close, &finder, reserved);
            // The record exists as soon as the object is constructed, before any commit. Leaving
            // the block without a commit takes it out again.
            ASSERT_EQ(sessions().size(), 1u);
        }
        EXPECT_TRUE(sessions().empty());  // the open failed: no record stays

        const std::string longName(300, 'n');
        {
            qoslid::AutoCloseRegistration first(held, longName.c_str(), 52, false, manager, close, &finder, reserved);
            // After the commit the object's end leaves the record in place, which the checks after
            // the block depend on.
            first.commit();
        }
        auto records = sessions();
        ASSERT_EQ(records.size(), 1u);
        // The name of 300 characters is cut to its first 254 instead of being refused.
        EXPECT_EQ(std::string(records[0].resourceName), longName.substr(0, 254));
        EXPECT_EQ(records[0].autoCloseMode, qoslid::kAutoCloseSameProcess);
        EXPECT_EQ(records[0].unnamed, 64u);
        {
            // A second open of the module closes the first.
            qoslid::AutoCloseRegistration second(held, "Switch", 53, false, manager, close, &finder, reserved);
            second.commit();
        }
        // Only 52 was closed. Session 51 is absent, so taking back the uncommitted open removed
        // its record without calling the close function.
        EXPECT_EQ(closed, std::vector<std::uint32_t>{52});
        records = sessions();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].vi, 53u);

        OneModule taken(13);
        try {
            qoslid::AutoCloseRegistration refused(held, "Taken", 54, false, manager, close, &taken, reserved);
            // Reached only if the constructor does not throw.
            ADD_FAILURE() << "a module of another process was admitted";
        } catch (const qoerr::Exception& refusal) {
            EXPECT_EQ(refusal.status().code, static_cast<std::int32_t>(0xBFFA4001));
        }
        std::vector<qoslid::SessionInformation> theirs;
        manager->getSessions(13, theirs, status);
        // The helper's record must be the only one for module 13: session 3 was not evicted and
        // the refused session 54 left nothing.
        ASSERT_EQ(theirs.size(), 1u);
        EXPECT_EQ(theirs[0].vi, 3u);
    });
}

}  // namespace
