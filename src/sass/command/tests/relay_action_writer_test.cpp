/*
 * Runs the writer with the real translator and drive limit filter, while a spelling assembler and
 * a recording lock make the outcome readable as words. Filter and writer are given the same
 * relay-state view, so a second call sees what the first one changed. The latching tests reuse the
 * fixture with other states and a latching translator.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>
#include <sass/relay_action_writer.h>

#include <vector>

#include "fakes.h"

namespace {

using zr9test::code;
using commandtest::groupWord;
using commandtest::kEnd;
using zr9test::raised;
using sass::RelayAction;
using Words = std::vector<std::uint32_t>;

class RelayActionWriterTest : public ::testing::Test {
protected:
    // The defaults let the test framework build the fixture without arguments, while a derived
    // fixture can pass its own. Relays 1 and 3 start driven.
    explicit RelayActionWriterTest(std::vector<std::uint8_t> states = {0, 1, 0, 1, 0}, bool latching = false)
        : relays(states), translator(latching, 5000) {}

    // Members are built in the order they are declared, and filter and writer take the ones above
    // them as arguments, so this order must be kept.
    commandtest::RelayRegion relays;
    sass::RelayActionTranslator translator;
    commandtest::SpellingAssembler assembler;
    sass::RelaySet initiallyClosed{0, 1, 4};
    sass::DriveLimitFilter filter{relays.view(), 90};
    sass::RelayActionWriter writer{translator, sass::nullCommandCombiner(), assembler, initiallyClosed,
                                   relays.view(), filter};
    commandtest::RecordingLock lock;
};

TEST_F(RelayActionWriterTest, WritesTheWordsOfTheChangesAndLeavesSendToTheCaller) {
    // Send is set beforehand because the recording lock clears it in addCommands; finding it false
    // afterwards shows that the writer did not set it again.
    lock.setSend();
    // Relay 1 is already driven, so its close gives no word.
    writer.write({RelayAction::close(0), RelayAction::close(1), RelayAction::open(3)}, lock);
    EXPECT_EQ(lock.words, (Words{groupWord(0, 1), groupWord(3, 0), kEnd}));
    EXPECT_FALSE(lock.send);
    EXPECT_EQ(relays.states(), (std::vector<std::uint8_t>{1, 1, 0, 0, 0}));
}

TEST_F(RelayActionWriterTest, ActionsThatChangeNothingGiveNoWords) {
    writer.write({RelayAction::close(1), RelayAction::open(2)}, lock);
    // Only the words are checked, because write still calls addCommands with an empty list.
    EXPECT_TRUE(lock.words.empty());
}

TEST_F(RelayActionWriterTest, NothingReachesTheLockWhenAStepFails) {
    // Relays 1 and 3 already fill a limit of 2, so the filter throws on relay 0 before the lock is
    // reached.
    sass::DriveLimitFilter tight(relays.view(), 2);
    sass::RelayActionWriter limited(translator, sass::nullCommandCombiner(), assembler, initiallyClosed, relays.view(),
                                    tight);
    EXPECT_EQ(raised([&] { limited.write({RelayAction::close(0)}, lock); }).code, code(0xBFFA4023));
    EXPECT_EQ(lock.addCalls, 0);
}

TEST_F(RelayActionWriterTest, OpenAllDrivenRelaysInAscendingOrder) {
    writer.openAllDrivenRelays(lock);
    EXPECT_EQ(lock.words, (Words{groupWord(1, 0), groupWord(3, 0), kEnd}));
    EXPECT_EQ(relays.states(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
    writer.openAllDrivenRelays(lock);  // nothing driven: no write at all
    EXPECT_EQ(lock.addCalls, 1);
}

TEST_F(RelayActionWriterTest, CloseInitiallyClosedRelaysThatAreReleased) {
    // Of the set 0, 1 and 4, relay 1 is driven already, so only 0 and 4 are closed.
    writer.closeInitiallyClosedRelays(lock);
    EXPECT_EQ(lock.words, (Words{groupWord(0, 1), groupWord(4, 1), kEnd}));
    EXPECT_EQ(relays.states(), (std::vector<std::uint8_t>{1, 1, 0, 1, 1}));
    // All three are driven now, so write is skipped and the call count stays at 1.
    writer.closeInitiallyClosedRelays(lock);
    EXPECT_EQ(lock.addCalls, 1);
}

TEST_F(RelayActionWriterTest, InitiallyClosedRelayOutsideTheStatesIsAnInternalError) {
    // Five states make 4 the last valid index. The insert comes after the writer was built, so the
    // writer must see later changes to the set.
    initiallyClosed.insert(5);
    EXPECT_EQ(raised([&] { writer.closeInitiallyClosedRelays(lock); }).code, code(0xBFFA4019));
    // Relays 0 and 4 are due to close as well, yet the bad index stops them too.
    EXPECT_EQ(lock.addCalls, 0);
}

class LatchingWriterTest : public RelayActionWriterTest {
protected:
    LatchingWriterTest() : RelayActionWriterTest({0, 0}, true) {}
};

TEST_F(LatchingWriterTest, EachRelayGetsItsOwnPulse) {
    // The pulses are not merged: relay 1 starts only after the second wait of relay 0.
    writer.write({RelayAction::close(0), RelayAction::close(1)}, lock);
    const std::uint32_t wait = 0xB0000000u | 5000;
    EXPECT_EQ(lock.words, (Words{groupWord(0, 3), kEnd, wait, groupWord(0, 4), kEnd, wait,  //
                                 groupWord(1, 3), kEnd, wait, groupWord(1, 4), kEnd, wait}));
}

}  // namespace
