/*
 * Tests relay control, names, positions, settling and actuation counts on a simulated session with
 * pulsed relays. Command words and commit flags are read from the last lock release, and the
 * number of acquires or releases shows whether a call locked or flushed at all. The module's
 * timing is scripted through lists of answers in the proxy, so busy and timed-out cases need no
 * real hardware.
 */
#include <gtest/gtest.h>
#include <zr9/identity.h>

#include <string>
#include <vector>

#include "simulated_session.h"
#include "zr9_report.h"

namespace {

using zr9report::code;
using zr9report::raised;

class LatchingSession : public ::testing::Test {
protected:
    LatchingSession() : s("TK31/Quad 4x1 Mux", zr9::kSubsystemIdTK31) {}
    apitest::SimulatedSession s;
};

TEST_F(LatchingSession, RelaysArePulsedAndUnchangedRelaysSendNothing) {
    // The wait word carries ten times the settling time in microseconds: 1000 would give 10000, or
    // 0x2710, and the word 0x10002710.
    const std::uint32_t wait = 0x10000000u | s.caps.getTimingCaps().settlingTimeUs * 10;
    s.relayApi->relayControl("K1", 21);
    auto sent = s.proxy->lastRelease();
    EXPECT_TRUE(sent.commit);
    const std::uint16_t id = s.relays.getHardwareId(s.relay("K1"));
    const unsigned shift = 2u * (id & 3u);
    // All four relay fields start as 11. For hardware id 5 the shift is 2 and the base 0x040001FF,
    // so driving closed sends 0x040001F7 and the stop word is 0x040001F3.
    const std::uint32_t base = 0x040000FFu | ((std::uint32_t{id} & 0x3FCu) << 6);
    // Drive in the close direction, wait, stop driving, wait.
    EXPECT_EQ(sent.words, (std::vector<std::uint32_t>{(base & ~(3u << shift)) | (1u << shift), 0x08000000u, wait,
                                                      base & ~(3u << shift), 0x08000000u, wait}));
    EXPECT_TRUE(s.driven("K1"));

    // Closing a closed relay still commits a transaction, but one without words.
    s.relayApi->relayControl("K1", 21);
    sent = s.proxy->lastRelease();
    EXPECT_TRUE(sent.commit);
    EXPECT_TRUE(sent.words.empty());

    s.relayApi->relayControl("K1, K0", 20);
    EXPECT_FALSE(s.driven("K1"));
    // One pulse takes six words; K0 was open already and adds none.
    EXPECT_EQ(s.proxy->lastRelease().words.size(), 6u);  // only K1 moved

    std::vector<std::uint32_t> positions(3, 0);
    s.relayApi->relayControl("K2", 21);
    s.relayApi->getRelayPositions("K2,K0,K2", positions.data());
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{11, 10, 11}));
}

TEST_F(LatchingSession, BadActionsNamesAndPointersAreRefusedBeforeLocking) {
    auto report = raised([&] { s.relayApi->relayControl("K1", 22); });
    EXPECT_EQ(report.code, code(0xBFFA0010u));
    EXPECT_EQ(raised([&] { s.relayApi->relayControl("K1,nope", 21); }).code, code(0xBFFA500Bu));
    // The list is bad as well, yet the null pointer is what gets reported, which fixes the order
    // of the two checks.
    report = raised([&] { s.relayApi->getRelayPositions("nope", nullptr); });
    EXPECT_EQ(report.code, code(0xBFFA0058u));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_NULL_POINTER");
    EXPECT_EQ(s.proxy->acquires, 0);
    EXPECT_FALSE(s.driven("K1"));
}

TEST_F(LatchingSession, RelayNamesByOneBasedNumber) {
    std::uint64_t needed = 0;
    s.relayApi->getRelayName(1, 0, &needed, nullptr);
    // The size needed includes the terminator.
    EXPECT_EQ(needed, s.relays.names().getName(0).size() + 1);
    const std::uint64_t x = s.relays.names().size();
    char name[16] = {};
    s.relayApi->getRelayName(x, sizeof name, &needed, name);
    EXPECT_EQ(std::string(name), s.relays.names().getName(x - 1));
    for (std::uint64_t bad : {std::uint64_t{0}, x + 1}) {
        const auto report = raised([&] { s.relayApi->getRelayName(bad, sizeof name, &needed, name); });
        EXPECT_EQ(report.code, code(0xBFFA0010u));
        EXPECT_EQ(report.items, std::vector<std::string>{"usage:kUsageTypeInvalidValue=" + std::to_string(bad)});
    }
}

TEST_F(LatchingSession, WaitForSettleFlushesThenWaitsOrTimesOut) {
    // Even a maximum of 0 succeeds here, because the module's first answer comes before the
    // deadline is looked at.
    s.relayApi->waitForSettle(0);  // idle simulated module
    auto sent = s.proxy->lastRelease();
    EXPECT_TRUE(sent.commit);
    EXPECT_EQ(sent.words, std::vector<std::uint32_t>{0x0C000000u});
    EXPECT_TRUE(s.relayApi->isDebounced());

    s.proxy->busyAnswers = {1};  // busy for ever
    auto report = raised([&] { s.relayApi->waitForSettle(0); });
    EXPECT_EQ(report.code, code(0xBFFA2016u));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_MAX_TIME_EXCEEDED");
    EXPECT_EQ(report.file + ":" + std::to_string(report.line), "RelayAPI:138");
    const std::string settle = std::to_string(s.caps.getTimingCaps().settlingTimeUs);
    EXPECT_EQ(report.items, (std::vector<std::string>{"usage:sass_kUsageTypeTimeout=0", "elaboration:sass_kAuxTermMicroseconds",
                                                      "usage:kUsageTypeCurrentSettlingTime=" + settle,
                                                      "elaboration:sass_kAuxTermMicroseconds"}));

    report = raised([&] { s.relayApi->waitForSettle(30); });
    // The limit is reported in microseconds, so 30 ms becomes 30000. The module still answers busy
    // from the setting above.
    EXPECT_EQ(report.items.front(), "usage:sass_kUsageTypeTimeout=30000");

    // An estimate above 200 ms sleeps (at most the time left) before asking again.
    s.proxy->busyAnswers = {250, 0};
    s.proxy->waitTimeouts.clear();
    s.relayApi->waitForSettle(5000);
    ASSERT_EQ(s.proxy->waitTimeouts.size(), 2u);
    // The estimate of 250 leads to a sleep of 250 - 100 = 150 ms, so the second request can have
    // at most 4850 ms left.
    EXPECT_LE(s.proxy->waitTimeouts[1], 5000u - 150u);
}

TEST_F(LatchingSession, DebounceAsksTheModuleAroundAFlush) {
    const std::size_t releases = s.proxy->releaseCount();
    s.proxy->isBusyAnswers = {true};
    EXPECT_FALSE(s.relayApi->isDebounced());
    EXPECT_EQ(s.proxy->releaseCount(), releases);  // busy: no flush
    // The first answer lets the flush go out and the second, asked after it, makes the result
    // false.
    s.proxy->isBusyAnswers = {false, true};
    EXPECT_FALSE(s.relayApi->isDebounced());
    EXPECT_EQ(s.proxy->releaseCount(), releases + 1);
    // With the scripted answers used up the module reports idle, so both questions pass.
    EXPECT_TRUE(s.relayApi->isDebounced());
}

TEST_F(LatchingSession, RelayCountsComeFromTheModule) {
    sass::RelayCountAPI counts(*s.proxy, s.relays);
    // Filled with 7 so that the zeros expected below must have been written by the call.
    std::vector<std::uint32_t> values(2, 7);
    counts.getRelayCounts("K0,K3", values.data());
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0, 0}));
    // A refusal met while setting a count surfaces as an exception; values holds the zeros just
    // read.
    EXPECT_EQ(raised([&] { counts.setRelayCounts("K0", values.data()); }).code, code(0xBFFA0011u));
    // Both calls must report the null pointer ahead of the unknown relay name.
    for (int which = 0; which < 2; ++which) {
        const auto report = raised([&] {
            if (which == 0) {
                counts.getRelayCounts("nope", nullptr);
            } else {
                counts.setRelayCounts("nope", nullptr);
            }
        });
        EXPECT_EQ(report.code, code(0xBFFA0058u));
        EXPECT_EQ(report.items, std::vector<std::string>{"comment:relayCounts ptr is null"});
    }
    // An empty item between two commas must fail, but which code it gives is left open.
    EXPECT_EQ(raised([&] { counts.getRelayCounts("K0,,K1", values.data()); }).code != 0, true);
}

}  // namespace
