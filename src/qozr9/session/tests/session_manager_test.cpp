#include "atat/session_manager.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qozr9/session.h"

namespace {

using Registry = atat::SessionManager<std::uint64_t, qozr9::Session>;
using Ref = Registry::Ptr;

Ref makeSession(const char* name) { return Ref(new qozr9::Session(name)); }

// Whether the thread of this process sleeps in a blocking call now ('S' in its /proc state).
bool asleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Waits until the thread has said who it is and sleeps, or has finished; false when it does not
// sleep within ten seconds.
bool awaitAsleep(const std::atomic<pid_t>& thread, const std::atomic<bool>& finished) {
    for (int waited = 0; waited < 10000 && !finished.load(); waited += 1) {
        if (thread.load() != 0 && asleep(thread.load())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(SessionManager, HandlesStartAtOneAndAreNotReusedAtOnce) {
    Registry registry;
    std::lock_guard guard(registry);
    EXPECT_EQ(registry.add(makeSession("a")), 1u);
    EXPECT_EQ(registry.add(makeSession("b")), 2u);
    EXPECT_EQ(registry.add(makeSession("c")), 3u);
    Ref removed;
    registry.remove(2, removed);
    ASSERT_TRUE(removed);
    EXPECT_STREQ(removed->getResourceName(), "b");
    EXPECT_EQ(registry.add(makeSession("d")), 4u);
    registry.remove(2, removed);
    EXPECT_FALSE(removed);
}

// A reservation holds its name and handle while the session is built, but is no session yet.
TEST(SessionManager, ReservationsHoldNameAndHandleUntilPublishedOrDropped) {
    Registry registry;
    std::lock_guard guard(registry);
    const std::uint64_t reserved = registry.reserve("Dev1");
    EXPECT_EQ(reserved, 1u);
    EXPECT_TRUE(registry.isResourceOpen("dev1"));
    EXPECT_EQ(registry.reserve("DEV1"), 0u);
    EXPECT_EQ(registry.add(makeSession("dev1")), 0u);
    EXPECT_EQ(registry.add(makeSession("other")), 2u);  // skips the reserved handle

    Ref out = makeSession("stale");
    registry.find(reserved, out);
    EXPECT_FALSE(out);
    registry.remove(reserved, out);  // a close of a handle still being opened finds nothing
    EXPECT_FALSE(out);

    Ref session = makeSession("Dev1");
    registry.publish(reserved, session);
    registry.find(reserved, out);
    EXPECT_EQ(out.get(), session.get());
    registry.drop(reserved);  // a published session is not dropped
    registry.find(reserved, out);
    EXPECT_EQ(out.get(), session.get());

    // A dropped reservation was never seen: its handle goes to the next open.
    const std::uint64_t abandoned = registry.reserve("Dev2");
    EXPECT_EQ(abandoned, 3u);
    registry.drop(abandoned);
    EXPECT_FALSE(registry.isResourceOpen("Dev2"));
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.reserve("Dev2"), 3u);
}

TEST(SessionManager, RegistryHoldsOneReferenceAndHandsItOut) {
    Registry registry;
    Ref session = makeSession("x");
    std::uint64_t handle;
    {
        std::lock_guard guard(registry);
        handle = registry.add(session);
    }
    EXPECT_EQ(session->getRefCount(), 2u);
    Ref found;
    registry.find(handle, found);
    EXPECT_EQ(found.get(), session.get());
    EXPECT_EQ(session->getRefCount(), 3u);
    found.reset();
    Ref removed;
    {
        std::lock_guard guard(registry);
        registry.remove(handle, removed);
    }
    EXPECT_EQ(session->getRefCount(), 2u);
    registry.find(handle, found);
    EXPECT_FALSE(found);
}

TEST(SessionManager, OneSessionPerNameIgnoringCaseOnly) {
    Registry registry;
    std::lock_guard guard(registry);
    ASSERT_EQ(registry.add(makeSession("sima")), 1u);
    EXPECT_EQ(registry.add(makeSession("SimA")), 0u);
    EXPECT_TRUE(registry.isResourceOpen("SIMA"));
    EXPECT_FALSE(registry.isResourceOpen("sima "));
    EXPECT_FALSE(registry.isResourceOpen("sim"));
    // A refused add takes no handle: the next one is still 2.
    EXPECT_EQ(registry.add(makeSession("sima ")), 2u);
    EXPECT_EQ(registry.size(), 2u);
}

// A small handle type shows the wrap-around rules that u64 handles never reach in practice.
class SmallSession : public atat::Session {
public:
    explicit SmallSession(std::string name) : name_(std::move(name)) {}
    const char* getResourceName() override { return name_.c_str(); }

private:
    std::string name_;
};
using SmallRegistry = atat::SessionManager<std::uint8_t, SmallSession>;

TEST(SessionManager, HandlesWrapSkippingZeroAndHandlesInUse) {
    SmallRegistry registry;
    std::lock_guard guard(registry);
    std::vector<SmallRegistry::Ptr> removed(256);
    for (int i = 1; i <= 254; ++i) {
        ASSERT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("s" + std::to_string(i)))), i);
    }
    for (int h = 1; h <= 254; ++h) {
        if (h != 2) {
            registry.remove(static_cast<std::uint8_t>(h), removed[static_cast<std::size_t>(h)]);
        }
    }
    EXPECT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("w1"))), 255);
    EXPECT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("w2"))), 1);
    EXPECT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("w3"))), 3);
}

TEST(SessionManager, FullRegistryRefusesAndIssuesAFreedHandleLater) {
    SmallRegistry registry;
    std::lock_guard guard(registry);
    for (int i = 1; i <= 255; ++i) {
        ASSERT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("s" + std::to_string(i)))), i);
    }
    EXPECT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("more"))), 0);
    SmallRegistry::Ptr out;
    registry.remove(7, out);
    ASSERT_TRUE(out);
    // Never 0, even though the counter stopped when the registry was full.
    EXPECT_EQ(registry.add(SmallRegistry::Ptr(new SmallSession("again"))), 7);
}

TEST(SessionManager, LockIsRecursiveAndExcludesOtherThreads) {
    Registry registry;
    registry.lock();
    registry.lock();
    Ref found;
    registry.find(1, found);  // same thread: no deadlock
    registry.unlock();
    std::atomic<bool> otherDone{false};
    std::atomic<pid_t> otherThread{0};
    std::thread other([&] {
        otherThread = static_cast<pid_t>(::syscall(SYS_gettid));
        Ref r;
        registry.find(1, r);  // nothing but the registry's lock can put the thread to sleep here
        otherDone = true;
    });
    EXPECT_TRUE(awaitAsleep(otherThread, otherDone)) << "the other thread waits for the lock";
    EXPECT_FALSE(otherDone.load());
    registry.unlock();
    other.join();
    EXPECT_TRUE(otherDone.load());
}

}  // namespace
