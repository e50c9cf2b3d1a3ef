/*
 * Exercises the session's reference count and the wait for its other holders, with real threads
 * and real time. Tests hold a session through several pointers, release one from another thread or
 * later on, and check when the wait returns. Debug output is captured meanwhile, to show that a
 * short wait is silent and a long one writes its warning. The stuck case takes about five seconds.
 */
#include "atat/session.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qoapal/debug_print.h"

namespace {

using Clock = std::chrono::steady_clock;

class NamedSession : public atat::Session {
public:
    // The counter is optional; when given, it must outlive the session, whose destructor adds to
    // it.
    explicit NamedSession(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
    ~NamedSession() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    const char* getResourceName() override { return "named"; }

private:
    std::atomic<int>* destroyed_;
};

// Collects the debug lines written while it lives, none from before.
class CapturedDebugOutput {
public:
    // Clears old lines before installing the capture, so that none written through it are lost.
    CapturedDebugOutput() {
        {
            std::lock_guard guard(mutex_);
            lines_.clear();
        }
        previous_ = nQOAPAL000::setDebugOutput(&capture);
    }
    ~CapturedDebugOutput() { nQOAPAL000::setDebugOutput(previous_); }
    // Returns a copy made under the lock, since another thread may be writing.
    static std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }

private:
    static void capture(const char* text) {
        std::lock_guard guard(mutex_);
        lines_.emplace_back(text);
    }
    // Static because the output hook is a plain function and has no object to reach; two captures
    // alive at once would share the lines.
    static inline std::mutex mutex_;
    static inline std::vector<std::string> lines_;
    nQOAPAL000::tOutputFunction previous_;
};

TEST(SessionRefCount, InterlockedOperationsReturnTheNewValue) {
    std::uint32_t counter = 0;
    EXPECT_EQ(atat::atomicIncrement(counter), 1u);
    EXPECT_EQ(atat::atomicDecrement(counter), 0u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Each round adds one in total, so 8 threads of 10000 rounds end at 80000; a lost
            // update would show as another number.
            for (int i = 0; i < 10000; ++i) {
                atat::atomicIncrement(counter);
                atat::atomicDecrement(counter);
                atat::atomicIncrement(counter);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 80000u);
}

TEST(SessionRefCount, LastReferenceDestroysTheSession) {
    std::atomic<int> destroyed{0};
    {
        atat::SessionPtr<NamedSession> first(new NamedSession(&destroyed));
        EXPECT_EQ(first->getRefCount(), 1u);
        atat::SessionPtr<NamedSession> second = first;
        EXPECT_EQ(first->getRefCount(), 2u);
        first.reset();
        // The second pointer still holds the session after the first lets go.
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(SessionWait, ReturnsWithAtMostOneReference) {
    // Neither call may block: a wait that does not return fails the test by its time limit.
    NamedSession unheld;
    unheld.waitUntilRefCountIsOne();
    EXPECT_EQ(unheld.getRefCount(), 0u);
    atat::SessionPtr<NamedSession> one(new NamedSession);
    one->waitUntilRefCountIsOne();
    EXPECT_EQ(one->getRefCount(), 1u);
}

TEST(SessionWait, ReturnsOnlyAfterTheOtherHoldersLetGoWithoutTracing) {
    CapturedDebugOutput output;
    atat::SessionPtr<NamedSession> mine(new NamedSession);
    atat::SessionPtr<NamedSession> other = mine;
    std::atomic<bool> waiting{false};
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        while (!waiting) std::this_thread::yield();
        // The flag goes up before the reference goes: a wait that returns early sees it down.
        released = true;
        other.reset();
    });
    // Lets the releaser go only now, so the wait normally starts with two references.
    waiting = true;
    mine->waitUntilRefCountIsOne();
    // Read before the join, after which the flag would be true in any case.
    const bool releasedBeforeReturn = released.load();
    releaser.join();
    EXPECT_TRUE(releasedBeforeReturn);
    EXPECT_EQ(mine->getRefCount(), 1u);
    EXPECT_TRUE(CapturedDebugOutput::lines().empty());
}

TEST(SessionWait, TracesWhenStuckAndKeepsWaiting) {
    CapturedDebugOutput output;
    atat::SessionPtr<NamedSession> mine(new NamedSession);
    atat::SessionPtr<NamedSession> stuck = mine;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        mine->waitUntilRefCountIsOne();
        returned = true;
    });
    // 1,001 polls of 5 ms: the first line comes after about five seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Gives up after 30 seconds, so a missing warning fails the checks below instead of looping
    // forever.
    while (CapturedDebugOutput::lines().empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The warning does not end the wait while the second reference exists.
    EXPECT_FALSE(returned.load());
    stuck.reset();
    waiter.join();
    EXPECT_TRUE(returned.load());
    const auto lines = CapturedDebugOutput::lines();
    // The reference goes soon after the first warning, well before another five seconds could
    // bring a second.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Session::waitUntilRefCountIsOne - Seemingly stuck."), std::string::npos);
    // The line number 53 from the trace location, padded to four digits.
    EXPECT_NE(lines[0].find("|0053] "), std::string::npos) << lines[0];
}

}  // namespace
