// The lock object over a simulated switch that answers like a real module: the lock is taken
// through interruptions, words reach the module only with commit, and no failed release is
// reported as success.
#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <sass/auto_switch_state_buffer_lock.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "recording_switch.h"

namespace {

using locktest::RecordingSwitch;
using Words = std::vector<std::uint32_t>;

// Status codes are signed, while the hex constants have the top bit set and come out negative, so
// the conversion is spelled out once here.
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
constexpr std::int32_t kInvalidatedHandle = code(0xBFFA9179u);

// A raw release of a lock nobody holds is refused by the simulation: the lock was given back.
bool lockIsFree(RecordingSwitch& module) {
    nQOAPALS100::tStatus status;
    // The qualified call skips RecordingSwitch's override, so the probe is neither recorded in
    // releases nor answered with the injected releaseFailure.
    module.SimulatedInterfaceProxy_switch::releaseSwitchStateBuffer(nullptr, 0, false, status);
    return status.code == nQOAPALS100::tStatus::kInvalidParameter;
}

// Gives 0 when f ends normally, which the tests read as success. Exceptions other than
// qoerr::Exception pass through and fail the test.
template <typename F>
std::int32_t thrownCode(F&& f) {
    try {
        f();
    } catch (const qoerr::Exception& e) {
        return e.status().code;
    }
    return 0;
}

// created is declared before module because the switch reports its construction status into it.
// Each test gets a fresh fixture, so counters and recordings start empty.
class LockObject : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(created.code, 0); }
    nQOAPALS100::tStatus created;
    RecordingSwitch module{created};
};

TEST_F(LockObject, RepeatsInterruptedLockRequestsUntilTheLockIsHeld) {
    for (const bool byReset : {false, true}) {
        SCOPED_TRACE(byReset ? "reset" : "acquire");
        // The module counts this down to 0 while answering, so each pass must set it again. Three
        // refusals plus the request that succeeds make the 4 expected below; acquires and resets
        // are counted separately.
        module.interruptions = 3;
        {
            sass::AutoSwitchStateBufferLock lock(module, byReset);
            EXPECT_TRUE(lock.held());
        }
        EXPECT_TRUE(lockIsFree(module));
    }
    EXPECT_EQ(module.acquires, 4);
    EXPECT_EQ(module.resets, 4);
}

// Sleeps 1, 2 and 4 ms fit into 10 ms, a fourth one (4 ms) does not: four requests at most.
constexpr sass::LockRetryPolicy kShortRetry{std::chrono::milliseconds(1), std::chrono::milliseconds(4),
                                            std::chrono::milliseconds(10)};

// With four interruptions the sleeps reach 1 + 2 + 4 = 7 ms. The fourth refusal would need 4 ms
// more, and 11 exceeds 10, so that answer is thrown after four requests.
TEST_F(LockObject, InterruptedLockRequestsAreRepeatedWithBackOffUpToTheBoundThenFailWithThatCode) {
    struct Case {
        const char* name;
        int interruptions;
        bool held;
        int requests;
    } cases[] = {
        {"within the bound", 2, true, 3},
        {"last request allowed succeeds", 3, true, 4},
        {"one interruption too many", 4, false, 4},
        {"interrupted forever", INT_MAX, false, 4},
    };
    for (const bool byReset : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byReset ? ", reset" : ", acquire"));
            module.interruptions = c.interruptions;
            // All cases share one module, so what the previous case counted and recorded has to be
            // cleared first.
            module.acquires = module.resets = 0;
            module.releases.clear();
            const auto start = std::chrono::steady_clock::now();
            // The lock lives inside the lambda, so a throw from its constructor or from its
            // releasing destructor would both show up in thrown.
            const std::int32_t thrown =
                thrownCode([&] { sass::AutoSwitchStateBufferLock lock(module, byReset, kShortRetry); });
            const auto elapsed = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(thrown, c.held ? 0 : nQOAPALS100::tStatus::kWaitInterrupted);
            EXPECT_EQ(byReset ? module.resets : module.acquires, c.requests);
            // Every repeat came after a pause: 1, 2, 4 ms.
            const int pauses = c.requests - 1;
            // For 3 pauses this is (1 << 3) - 1 = 7 ms. The formula holds only while no delay is
            // cut by maxDelay, which is true for up to three pauses. Just a lower bound is
            // checked, since a sleep may last longer.
            EXPECT_GE(elapsed, std::chrono::milliseconds((1 << pauses) - 1));
            // Released only when it was held.
            EXPECT_EQ(module.releases.size(), c.held ? 1u : 0u);
            EXPECT_TRUE(lockIsFree(module));
        }
    }
}

// The default sleeps are 1, 2, 4, 8, 16 and 32 ms (63 in sum), then 50 ms each. 58 of those reach
// 2963 ms and one more would pass 3000, so 65 requests are made and the test takes about three
// seconds.
TEST_F(LockObject, TheDefaultRetryIsBoundedToo) {
    module.interruptions = INT_MAX;
    EXPECT_EQ(thrownCode([&] { sass::AutoSwitchStateBufferLock lock(module, false); }),
              nQOAPALS100::tStatus::kWaitInterrupted);
    // Some repeats, but not a busy loop.
    EXPECT_GT(module.acquires, 5);
    EXPECT_LT(module.acquires, 1000);
    EXPECT_TRUE(module.releases.empty());
    EXPECT_TRUE(lockIsFree(module));
}

TEST_F(LockObject, AFailedLockRequestIsThrownAndReleasesNothing) {
    // This failure is answered once and then cleared. If the lock wrongly repeated the request,
    // the second one would succeed and thrownCode would return 0.
    module.lockFailure = kInvalidatedHandle;
    EXPECT_EQ(thrownCode([&] { sass::AutoSwitchStateBufferLock lock(module, false); }), kInvalidatedHandle);
    // A constructor that throws never gets its destructor run, so no release may be recorded.
    EXPECT_TRUE(module.releases.empty());
    EXPECT_TRUE(lockIsFree(module));
}

// The words are handed over in every case; only the commit flag decides whether they are pushed.
// Without commit the module refuses them, and the lock swallows that refusal, so leaving the scope
// does not throw.
TEST_F(LockObject, WordsReachTheModuleOnlyWhenSendIsSetAfterTheLastAddCommands) {
    struct Case {
        const char* name;
        bool sendBeforeLastAdd;  // setSend, then one more addCommands
        bool sendAtEnd;
        bool commit;
    } cases[] = {
        {"send after the last words", false, true, true},
        {"no send", false, false, false},
        {"addCommands after setSend clears send", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.releases.clear();
        module.pushed.clear();
        {
            sass::AutoSwitchStateBufferLock lock(module, false);
            lock.addCommands({1, 2});
            if (c.sendBeforeLastAdd) lock.setSend();
            lock.addCommands({3});
            if (c.sendAtEnd) lock.setSend();
            EXPECT_EQ(lock.send(), c.commit);
        }
        ASSERT_EQ(module.releases.size(), 1u);
        EXPECT_EQ(module.releases[0].words, (Words{1, 2, 3}));
        EXPECT_EQ(module.releases[0].commit, c.commit);
        EXPECT_EQ(module.pushed, c.commit ? (Words{1, 2, 3}) : Words{});
        EXPECT_TRUE(lockIsFree(module));
    }
}

// The release must still happen, since it is what gives the lock back. With a count of 0 the
// module has no words to refuse, so it succeeds even without commit.
TEST_F(LockObject, ALockWithoutWordsReleasesNoWordsAndNoCommit) {
    { sass::AutoSwitchStateBufferLock lock(module, false); }
    ASSERT_EQ(module.releases.size(), 1u);
    EXPECT_TRUE(module.releases[0].words.empty());
    EXPECT_FALSE(module.releases[0].commit);
}

// Each case runs once through release() and once through the destructor, which must report the
// same result because no other exception is under way.
TEST_F(LockObject, AFailedReleaseFailsTheOperationUnlessItIsTheRefusalOfWordsWithoutCommit) {
    struct Case {
        const char* name;
        bool send;
        Words words;
        std::int32_t moduleAnswer;  // injected; 0: the module's own answer
        std::int32_t expected;
    } cases[] = {
        {"commit fails", true, {7}, kInvalidatedHandle, kInvalidatedHandle},
        {"commit without words fails", true, {}, kInvalidatedHandle, kInvalidatedHandle},
        {"words without commit are refused: expected", false, {7}, 0, 0},
        {"release without commit fails otherwise", false, {}, kInvalidatedHandle, kInvalidatedHandle},
    };
    for (const bool explicitRelease : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (explicitRelease ? ", release()" : ", end of scope"));
            // Stays in force until overwritten, so every case sets it, including the one with 0,
            // where RecordingSwitch produces the refusal of uncommitted words itself.
            module.releaseFailure = c.moduleAnswer;
            module.pushed.clear();
            const std::int32_t thrown = thrownCode([&] {
                sass::AutoSwitchStateBufferLock lock(module, false);
                if (!c.words.empty()) lock.addCommands(c.words);
                if (c.send) lock.setSend();
                if (explicitRelease) {
                    lock.release();
                    // Reached only when release() does not throw. When it does, held_ is already
                    // false, so the destructor sends no second release.
                    EXPECT_FALSE(lock.held());
                }
            });
            EXPECT_EQ(thrown, c.expected);
            EXPECT_TRUE(module.pushed.empty());
            EXPECT_TRUE(lockIsFree(module));
        }
    }
}

// With answer 0 the module refuses the uncommitted words and release() ignores that. With the
// injected failure release() throws inside the destructor, which must catch it: an exception
// escaping during unwinding would end the program.
TEST_F(LockObject, AnOperationThatThrowsReleasesWithoutCommitAndKeepsItsOwnException) {
    for (const std::int32_t releaseAnswer : {0, kInvalidatedHandle}) {
        module.releaseFailure = releaseAnswer;
        module.releases.clear();
        try {
            sass::AutoSwitchStateBufferLock lock(module, false);
            lock.addCommands({5, 6});
            throw std::runtime_error("step failed");
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "step failed");
        }
        ASSERT_EQ(module.releases.size(), 1u);
        EXPECT_FALSE(module.releases[0].commit);
        EXPECT_TRUE(module.pushed.empty());
        EXPECT_TRUE(lockIsFree(module));
    }
}

// The second release() and the destructor both find held_ false and return, so the module sees one
// request.
TEST_F(LockObject, ReleasesOnce) {
    {
        sass::AutoSwitchStateBufferLock lock(module, false);
        lock.setSend();
        lock.release();
        lock.release();
    }
    EXPECT_EQ(module.releases.size(), 1u);
}

TEST_F(LockObject, WritersSeeTheLockThroughTheirInterface) {
    {
        sass::AutoSwitchStateBufferLock lock(module, false);
        // The conversion operator yields the inner view, not the lock itself. Its calls are
        // forwarded to the owner, so words and flag show up in the lock and are committed at the
        // end of the scope.
        sass::AutoSwitchStateBufferLockInterface& view = lock;
        view.addCommands({9});
        view.setSend();
        EXPECT_EQ(lock.commands(), (Words{9}));
        EXPECT_TRUE(lock.send());
    }
    EXPECT_EQ(module.pushed, (Words{9}));
}

}  // namespace
