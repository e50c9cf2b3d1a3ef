/*
 * Checks the filter that drops actions which change nothing, updates the relay states in place and
 * refuses a close beyond the drive limit. The tests build relay regions in memory and look at the
 * returned list, the states left behind or the error raised, since a call can alter states and
 * still throw.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>
#include <sass/drive_limit_filter.h>

#include <vector>

#include "fakes.h"

namespace {

using zr9test::code;
using zr9test::raised;
using commandtest::RelayRegion;
using sass::RelayAction;
using sass::RelayActions;

TEST(DriveLimitFilter, PassesOnlyChangesAndWritesStatesAsZeroOrOne) {
    // The 7 counts as driven because it is not zero, so open(3) is a real change and stores 0.
    RelayRegion relays({0, 1, 0, 7});
    sass::DriveLimitFilter filter(relays.view(), 90);
    // close(1) and open(2) match the present states, kind 9 is unknown, and the second close(0)
    // meets the 1 stored by the first, so these drop out.
    const RelayActions passed = filter.filter({RelayAction::close(0), RelayAction::close(1), RelayAction::flush(),
                                               RelayAction::open(2), RelayAction::open(3), RelayAction::wait(4),
                                               RelayAction{9, 0, 0}, RelayAction::close(0)});
    EXPECT_EQ(passed, (RelayActions{RelayAction::close(0), RelayAction::flush(), RelayAction::open(3),
                                    RelayAction::wait(4)}));
    EXPECT_EQ(relays.states(), (std::vector<std::uint8_t>{1, 1, 0, 0}));
}

TEST(DriveLimitFilter, RefusesTheFirstCloseBeyondTheLimit) {
    std::vector<std::uint8_t> states(20, 0);
    // Twelve driven relays use up the limit of 12, so closing relay 15 would make 13.
    for (int i = 0; i < 12; ++i) states[i] = 1;
    RelayRegion relays(states);
    sass::DriveLimitFilter filter(relays.view(), 12);
    const auto r = raised([&] { filter.filter({RelayAction::close(15)}); });
    EXPECT_EQ(r.code, code(0xBFFA4023));
    EXPECT_TRUE(r.has("\"kUsageTypeSimultaneousRelaysAttemptedDriven\",\"value\":\"13\"")) << r.json;
    EXPECT_TRUE(r.has("\"kUsageTypeSimultaneousRelayDriveLimit\",\"value\":\"12\"")) << r.json;
    // The refused relay keeps its old state, so it does not count as driven in the next call.
    EXPECT_EQ(relays.states()[15], 0);

    // An open earlier in the list makes room.
    EXPECT_EQ(filter.filter({RelayAction::open(0), RelayAction::close(15)}).size(), 2u);

    // Only the limit in force is lifted; the configured 12 is kept and can still be read.
    filter.setInfinite(true);
    EXPECT_EQ(filter.limitInForce(), sass::DriveLimitFilter::kNoLimit);
    EXPECT_EQ(filter.filter({RelayAction::close(16), RelayAction::close(17)}).size(), 2u);
    EXPECT_EQ(filter.limit(), 12u);
}

TEST(DriveLimitFilter, ChangesBeforeARefusalStayInTheMappedCopy) {
    RelayRegion relays({0, 0, 0});
    sass::DriveLimitFilter filter(relays.view(), 1);
    // The first close is stored before the second is refused, and nothing rolls it back.
    EXPECT_EQ(raised([&] { filter.filter({RelayAction::close(0), RelayAction::close(1)}); }).code, code(0xBFFA4023));
    EXPECT_EQ(relays.states(), (std::vector<std::uint8_t>{1, 0, 0}));

    RelayRegion none({0});
    // A limit of 0 refuses the very first close; it does not mean unlimited.
    sass::DriveLimitFilter zero(none.view(), 0);
    EXPECT_EQ(raised([&] { zero.filter({RelayAction::close(0)}); }).code, code(0xBFFA4023));
}

TEST(DriveLimitFilter, RelayIndexOutsideTheStatesIsRefusedWithoutWriting) {
    RelayRegion relays({0, 1});
    // The raw bytes include the four ahead of the states, so a stray write there would show as
    // well.
    const std::vector<std::uint8_t> before = relays.bytes();
    sass::DriveLimitFilter filter(relays.view(), 90);
    // Index 2 is the first one past two states. The index ~0ull would wrap to 0 in a check that
    // added one to it.
    for (const RelayAction action : {RelayAction::close(2), RelayAction::open(2), RelayAction::close(~0ull)}) {
        const auto r = raised([&] { filter.filter({action}); });
        EXPECT_EQ(r.code, code(0xBFFA4019));
        EXPECT_TRUE(r.has("Errors::internalSoftwareError")) << r.json;
    }
    EXPECT_EQ(relays.bytes(), before);
}

}  // namespace
