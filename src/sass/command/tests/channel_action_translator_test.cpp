/*
 * Checks how channel actions become relay actions against small fixed connection tables. A path is
 * split into neighbouring channel pairs, and the relays of each pair are looked up in path order.
 * The expected lists pin both which relays move and their order.
 */
#include <gtest/gtest.h>
#include <sass/channel_action_translator.h>


namespace {

using sass::ChannelAction;
using sass::RelayAction;
using sass::RelayActions;

class ChannelActionTranslatorTest : public ::testing::Test {
protected:
    // The relays {5, 1} are expected back as 1, 5, so ascending order within a pair is pinned too.
    // The pair (9, 0) must also be found when a path runs from 0 to 9.
    sass::ConnectionSet connections{{0, 2, {5, 1}}, {9, 0, {7}}, {3, 4, {}}};
    sass::ConnectionSet lazyOpen{{0, 2, {8}}};
    sass::ConnectionSet lazyClose{{2, 0, {6, 4}}, {0, 9, {3}}};
    sass::ChannelActionTranslator translator{connections, lazyOpen, lazyClose};
};

TEST_F(ChannelActionTranslatorTest, ConnectOpensLazyOpenThenClosesConnectionThenLazyCloseAlongThePath) {
    // Hops (2, 0) and (0, 9) are looked up as (0, 2) and (0, 9), in path order.
    EXPECT_EQ(translator.translate({ChannelAction({2, 0, 9}, true, ChannelAction::kConnect)}),
              (RelayActions{RelayAction::open(8), RelayAction::close(1), RelayAction::close(5), RelayAction::close(4),
                            RelayAction::close(6), RelayAction::close(7), RelayAction::close(3)}));
}

TEST_F(ChannelActionTranslatorTest, DisconnectOpensOnlyTheConnectionRelays) {
    // Relays 4, 6 and 3 closed on connect for these same pairs, yet they are not opened here.
    EXPECT_EQ(translator.translate({ChannelAction({9, 0, 2}, true, ChannelAction::kDisconnect)}),
              (RelayActions{RelayAction::open(7), RelayAction::open(1), RelayAction::open(5)}));
}

TEST_F(ChannelActionTranslatorTest, ActionsKeepListOrderAndUnknownHopsOrKindsGiveNothing) {
    // Kind 7 is unknown, (1, 2) is in no table, (3, 4) has no relays and {0} holds no pair, so
    // only the first and last actions give output.
    EXPECT_EQ(translator.translate({ChannelAction({0, 9}, true, ChannelAction::kConnect),
                                    ChannelAction({0, 9}, true, 7), ChannelAction({1, 2}, true, 0),
                                    ChannelAction({3, 4}, true, ChannelAction::kConnect), ChannelAction({0}, true, 0),
                                    ChannelAction({0, 9}, true, ChannelAction::kDisconnect)}),
              (RelayActions{RelayAction::close(7), RelayAction::close(3), RelayAction::open(7)}));
    EXPECT_TRUE(translator.translate({}).empty());
}

}  // namespace
