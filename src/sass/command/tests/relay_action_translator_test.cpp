/*
 * Pins the exact command lists the translator gives for latching and non-latching relays and for
 * lists without relays. Whole lists are compared, so a missing, extra or misplaced group end fails
 * a test. The second argument of relayGroup is the drive value: 0 and 1 open and close a plain
 * relay, 2 and 3 start a latching pulse, and 4 ends it.
 */
#include <gtest/gtest.h>
#include <sass/relay_action_translator.h>

namespace {

using sass::Command;
using sass::Commands;
using sass::RelayAction;

TEST(RelayActionTranslator, NonLatchingRelaysFormOneRunClosedByOneGroupEnd) {
    // The 3000 shows up in no expected list, because without latching the waits come only from
    // wait actions.
    const sass::RelayActionTranslator translator(false, 3000);
    EXPECT_EQ(translator.translate({RelayAction::open(5), RelayAction::close(7)}),
              (Commands{Command::relayGroup(5, 0), Command::relayGroup(7, 1), Command::groupEnd()}));
    // The flush splits the run, so relay 5 and relay 7 each get their own group end.
    EXPECT_EQ(translator.translate({RelayAction::open(5), RelayAction::flush(), RelayAction::close(7)}),
              (Commands{Command::relayGroup(5, 0), Command::groupEnd(), Command::flush(), Command::relayGroup(7, 1),
                        Command::groupEnd()}));
    // The second wait finds a wait at the back of the list, so no second group end appears.
    EXPECT_EQ(translator.translate({RelayAction::close(1), RelayAction::wait(10), RelayAction::wait(20)}),
              (Commands{Command::relayGroup(1, 1), Command::groupEnd(), Command::wait(10), Command::wait(20)}));
}

TEST(RelayActionTranslator, LatchingRelaysAreSwitchedByPulses) {
    const sass::RelayActionTranslator translator(true, 5000);
    EXPECT_EQ(translator.translate({RelayAction::close(3)}),
              (Commands{Command::relayGroup(3, 3), Command::groupEnd(), Command::wait(5000), Command::relayGroup(3, 4),
                        Command::groupEnd(), Command::wait(5000)}));
    // The pulse already ends in a wait, so the flush follows it directly.
    EXPECT_EQ(translator.translate({RelayAction::open(2), RelayAction::flush()}),
              (Commands{Command::relayGroup(2, 2), Command::groupEnd(), Command::wait(5000), Command::relayGroup(2, 4),
                        Command::groupEnd(), Command::wait(5000), Command::flush()}));
}

TEST(RelayActionTranslator, ListsWithoutRelaysGetNoGroupEnd) {
    // Both modes must agree here, since only open and close actions depend on latching.
    for (const bool latching : {false, true}) {
        const sass::RelayActionTranslator translator(latching, 5000);
        EXPECT_EQ(translator.translate({RelayAction::flush()}), Commands{Command::flush()});
        EXPECT_EQ(translator.translate({RelayAction::wait(10)}), Commands{Command::wait(10)});
        EXPECT_TRUE(translator.translate({}).empty());
        // Unknown kinds contribute nothing and do not break a run.
        EXPECT_EQ(translator.translate({RelayAction{7, 0, 1}}), Commands{});
    }
    const sass::RelayActionTranslator plain(false, 0);
    // Kind 9 leaves relay 1's group at the back, so relay 2 joins the same run.
    EXPECT_EQ(plain.translate({RelayAction::close(1), RelayAction{9, 0, 4}, RelayAction::close(2)}),
              (Commands{Command::relayGroup(1, 1), Command::relayGroup(2, 1), Command::groupEnd()}));
}

}  // namespace
