// Counting simultaneously driven relays against the drive limit.
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <thread>
#include <vector>

#include "sass/power_usage_tracker.h"

namespace sass {
namespace {

using zr9test::expectReport;

// Passes only if the next increment() throws. The caller must therefore have brought the tracker
// to its limit or above first. The report has to name the limit and, after it, the attempted
// count.
void expectLimitReport(PowerUsageTracker& tracker, std::uint64_t limit) {
    try {
        tracker.increment();
        ADD_FAILURE() << "the drive limit was not enforced";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, kErrCannotExceedRelayDriveLimit);
        const std::string text = e.status().text();
        EXPECT_NE(text.find("\"error_constant\":\"vori_constants::ERR_CANNOT_EXCEED_RELAY_DRIVE_LIMIT\""), std::string::npos);
        EXPECT_NE(text.find("\"file\":\"PowerUsageTracker\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"component\":\"qozr9\""), std::string::npos) << text;
        const std::string first = "{\"type\":\"usage\",\"usage\":\"kUsageTypeSimultaneousRelayDriveLimit\",\"value\":\"" +
                                  std::to_string(limit) + "\",\"value_type\":\"uint64_t\"}";
        // The attempted count is limit + 1 even if the tracker already stands higher: with limit 3
        // and count 5 the report says 4, not 6.
        const std::string second =
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeSimultaneousRelaysAttemptedDriven\",\"value\":\"" +
            std::to_string(limit + 1) + "\",\"value_type\":\"uint64_t\"}";
        const auto at = text.find(first);
        // A fatal check, because the next search starts at an offset computed from at, which means
        // nothing if the first entry was not found.
        ASSERT_NE(at, std::string::npos) << text;
        // Searching from the end of the first entry also checks the order of the two.
        EXPECT_NE(text.find(second, at + first.size()), std::string::npos) << text;
    }
}

TEST(PowerUsageTracker, RefusesTheCloseBeyondTheLimit) {
    PowerUsageTracker tracker(2, 1);
    tracker.increment();
    EXPECT_EQ(tracker.count(), 2u);
    expectLimitReport(tracker, 2);
    // A refused increment must leave the count as it was, otherwise the single decrement below
    // would not make room.
    EXPECT_EQ(tracker.count(), 2u);
    // An open first makes room for the next close.
    tracker.decrement();
    EXPECT_NO_THROW(tracker.increment());
    EXPECT_EQ(tracker.count(), 2u);
}

TEST(PowerUsageTracker, EdgeLimits) {
    PowerUsageTracker none(0, 0);
    // With limit 0 the very first close is refused, and the report carries 0 and 1.
    expectLimitReport(none, 0);
    EXPECT_EQ(none.count(), 0u);
    // Already over the limit (a state written under a larger limit): no further close passes.
    PowerUsageTracker over(3, 5);
    expectLimitReport(over, 3);
    EXPECT_EQ(over.count(), 5u);
    // Unlimited.
    PowerUsageTracker unlimited(PowerUsageTracker::kNoLimit, 0);
    for (int i = 0; i < 100000; ++i) unlimited.increment();
    EXPECT_EQ(unlimited.count(), 100000u);
    // Never below zero.
    PowerUsageTracker empty(4, 0);
    empty.decrement();
    EXPECT_EQ(empty.count(), 0u);
}

TEST(PowerUsageTracker, CountsDrivenRelaysOfTheState) {
    std::uint8_t bytes[4 + 6] = {6, 0, 0, 0, 1, 0, 1, 1, 0, 0};
    RelayStates relays(bytes, 6);
    PowerUsageTracker tracker(4, relays);
    EXPECT_EQ(tracker.count(), 3u);
    // The count starts at 3, so limit 4 leaves room for one close. This one takes it, and the next
    // is refused.
    tracker.increment();
    expectLimitReport(tracker, 4);
}

TEST(PowerUsageTracker, ConcurrentIncrementsNeverPassTheLimit) {
    PowerUsageTracker tracker(1000, 0);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                try {
                    // The exception has to be caught inside the thread, since one that leaves a
                    // thread function ends the process.
                    tracker.increment();
                } catch (const qoerr::Exception&) {
                    ++refused;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(tracker.count(), 1000u);
    // Nothing decrements here, so the split is exact whatever the interleaving: 8 * 200 = 1600
    // attempts, 1000 accepted, 600 refused.
    EXPECT_EQ(refused.load(), 8 * 200 - 1000);
}

}  // namespace
}  // namespace sass
