// Channel records, connection matrix and path table kept in step by the updater; usage changes.
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include "sass/path_table.h"
#include "switch_fixture.h"

namespace sass {
namespace {

using zr9test::expectReport;
using testing::makeTopology;
using testing::SwitchFixture;

// Twelve channels; pairs chosen so every path used below is routable.
std::unique_ptr<Topology> twelveChannels() {
    // The hop path 0, 5, 2 needs both (0, 5) and (5, 2) here; (0, 2) is left out so that the two
    // ends are not a direct pair.
    return makeTopology(12, {{3, 7}, {0, 5}, {5, 2}, {4, 9}, {2, 8}, {1, 6}, {10, 11}, {6, 10}});
}

TEST(ChannelStateUpdater, DirectPathMarksNeighboursOnly) {
    auto topology = twelveChannels();
    SwitchFixture s(*topology, 4);
    s.connect({3, 7});
    // Connecting adds the neighbour bit and keeps the connectable one. Both directions are read
    // because the matrix holds the pair twice.
    EXPECT_EQ(s.pair(3, 7), kDirectlyConnectable | kNeighbours);
    EXPECT_EQ(s.pair(7, 3), kDirectlyConnectable | kNeighbours);
    EXPECT_EQ(s.state().paths.size(), 1u);
    EXPECT_EQ(s.storedRow(0), (std::vector<std::uint16_t>{3, 7}));
    // A two-channel path has no hop between its ends, so no record may name a predecessor.
    for (const ChannelState& record : s.state().channelStates) {
        EXPECT_EQ(std::uint16_t{record.hopPredecessor}, kNoChannel);
    }
    EXPECT_TRUE(s.updater().areConnected(7, 3));
    EXPECT_FALSE(s.updater().areConnected(3, 3));
}

TEST(ChannelStateUpdater, PathThroughAHopIsMarkedAndFullyUndone) {
    auto topology = twelveChannels();
    SwitchFixture s(*topology, 4);
    s.setUsage(5, ChannelUsage::Configuration);
    // The snapshot is taken after the usage change, so the later comparison covers only what
    // connecting and disconnecting did.
    const std::vector<std::uint8_t> before = s.bytes();
    s.connect({0, 5, 2});
    EXPECT_EQ(s.pair(0, 5), kDirectlyConnectable | kNeighbours);
    EXPECT_EQ(s.pair(2, 5), kDirectlyConnectable | kNeighbours);
    // The ends of the path are not a listed pair, so their entry carries the endpoint bit alone,
    // without the connectable bit.
    EXPECT_EQ(s.pair(0, 2), kPathEndpoints);
    EXPECT_EQ(s.pair(2, 0), kPathEndpoints);
    // The hop remembers the channel before it in the path as given, which is 0 for the path 0, 5,
    // 2.
    EXPECT_EQ(std::uint16_t{s.state().channelStates[5].hopPredecessor}, 0);
    EXPECT_EQ(s.storedRow(0), (std::vector<std::uint16_t>{0, 5, 2}));

    s.disconnect({0, 5, 2});
    EXPECT_EQ(s.pair(0, 5), kDirectlyConnectable);
    EXPECT_EQ(s.pair(5, 2), kDirectlyConnectable);
    EXPECT_EQ(s.pair(0, 2), 0);
    EXPECT_EQ(std::uint16_t{s.state().channelStates[5].hopPredecessor}, kNoChannel);
    EXPECT_EQ(std::uint16_t{s.state().channelStates[5].sourceChannel}, kNoChannel);
    EXPECT_EQ(s.state().paths.size(), 0u);
    // Everything but the stale bytes of the removed path row is as before.
    const SwitchStateLayout layout = SwitchStateLayout::of(4, 12, topology->connectionList.size());
    // The comparison stops four bytes into the paths area, which leaves the row contents behind
    // that point out of it.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(layout.paths + 4), s.bytes().begin()));
}

TEST(ChannelStateUpdater, SourceChannelSpreadsToItsGroupAndBack) {
    auto topology = twelveChannels();
    SwitchFixture s(*topology, 4);
    s.setUsage(4, ChannelUsage::Source);
    // A source channel names itself as its source before it is connected to anything.
    EXPECT_EQ(std::uint16_t{s.state().channelStates[4].sourceChannel}, 4);
    s.connect({4, 9});
    EXPECT_EQ(std::uint16_t{s.state().channelStates[9].sourceChannel}, 4);
    // Connected from the far end: the whole group still learns the source.
    s.connect({6, 1});
    // The pair 1, 6 is joined before a source exists. Once 10 is joined to 6, the update starting
    // at 1 has to find the source two connections away.
    s.setUsage(10, ChannelUsage::Source);
    s.connect({10, 6});
    s.updater().updateSources(1);
    EXPECT_EQ(std::uint16_t{s.state().channelStates[1].sourceChannel}, 10);
    EXPECT_EQ(std::uint16_t{s.state().channelStates[6].sourceChannel}, 10);

    s.disconnect({4, 9});
    // Channel 9 only borrowed its source through the connection and loses it, while 4 keeps its
    // own because its usage is still Source.
    EXPECT_EQ(std::uint16_t{s.state().channelStates[9].sourceChannel}, kNoChannel);
    EXPECT_EQ(std::uint16_t{s.state().channelStates[4].sourceChannel}, 4);
}

TEST(ChannelStateUpdater, RemovingAPathKeepsTheOthersInOrder) {
    auto topology = twelveChannels();
    SwitchFixture s(*topology, 4);
    s.connect({3, 7});
    s.connect({8, 2});
    s.connect({1, 6});
    // Found by its endpoints in either order.
    const PathRow* row = findPathRow(2, 8, s.state().paths);
    ASSERT_NE(row, s.state().paths.end());
    // Rows keep the order in which they were added, so the second path sits at index 1.
    EXPECT_EQ(row - s.state().paths.begin(), 1);
    EXPECT_EQ(findStoredPath(2, 8, s.state().paths), (ChannelPath{8, 2}));
    // Channels 3 and 8 are both stored ends, but of different rows; a match needs both ends in the
    // same row.
    EXPECT_TRUE(findStoredPath(3, 8, s.state().paths).empty());

    // The path is given in the reverse of its stored direction and must still be found. The rows
    // behind it then move up by one.
    s.disconnect({7, 3});
    ASSERT_EQ(s.state().paths.size(), 2u);
    EXPECT_EQ(s.storedRow(0), (std::vector<std::uint16_t>{8, 2}));
    EXPECT_EQ(s.storedRow(1), (std::vector<std::uint16_t>{1, 6}));
    EXPECT_EQ(s.pair(3, 7), kDirectlyConnectable);

    // The path is already gone, so a second removal must raise and leave the two remaining rows
    // alone.
    expectReport([&] { s.updater().removePath({3, 7}); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
    EXPECT_EQ(s.state().paths.size(), 2u);
}

TEST(ChannelStateUpdater, FullPathTableRefusesAnotherRow) {
    auto topology = makeTopology(3, {{0, 1}});
    // The table has one row per connectable pair, so this topology with a single pair gives a
    // capacity of one.
    SwitchFixture s(*topology, 1);
    s.connect({0, 1});
    expectReport([&] { s.updater().addPath({1, 0}); }, kErrBufferIsFull, "errorBufferWrapperBufferIsFull");
    EXPECT_EQ(s.state().paths.size(), 1u);
}

TEST(ChannelStateUpdater, OutOfRangeChannelsAreReportedNotIndexed) {
    auto topology = twelveChannels();
    SwitchFixture s(*topology, 4);
    s.connect({3, 7});
    const std::vector<std::uint8_t> before = s.bytes();
    // A caller's path with a channel beyond C: refused before anything is written.
    expectReport([&] { s.updater().markPath({3, 5, 12}, true); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
    // The bad index stands first here, while the call above has it last, so both positions in a
    // path are covered.
    expectReport([&] { s.updater().disconnectPath({0xFFFF, 3}); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
    expectReport([&] { s.updater().markPath({3}, true); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition",
                 "A path has fewer than two channels.");
    // Comparing the whole block would show a partial write, such as a mark left for 3 and 5 before
    // 12 was refused.
    EXPECT_EQ(s.bytes(), before);

    // A stored row holding an index beyond C is reported as corrupt.
    s.state().paths[0][1] = ChannelIndex(40);
    // Appending 7 keeps the ends at 3 and 7, so the row 3, 40, 7 still matches the lookup and it
    // is the copy that meets the bad index.
    s.state().paths[0].push_back(ChannelIndex(7));
    expectReport([&] { (void)findStoredPath(3, 7, s.state().paths); }, kErrInvalidPosition,
                 "errorBufferWrapperInvalidPosition");
    // A stored row of one channel cannot be read for its endpoints.
    s.state().paths[0].setSize(1);
    // The row length is tested before its ends are compared, so even the plain lookup raises.
    expectReport([&] { (void)findPathRow(3, 7, s.state().paths); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
    EXPECT_TRUE(s.guardIntact());
}

TEST(ChannelUsageAccessor, UsageChangesKeepTheSourceFieldConsistent) {
    auto topology = twelveChannels();
    SwitchFixture s(*topology, 4);
    ChannelUsageAccessor usage(s.state());
    auto source = [&](std::uint16_t c) { return std::uint16_t{s.state().channelStates[c].sourceChannel}; };
    usage.setUsage(2, ChannelUsage::Source);
    EXPECT_EQ(source(2), 2);
    usage.setUsage(2, ChannelUsage::Normal);
    // Leaving the Source usage clears the field that entering it had set to the channel's own
    // index.
    EXPECT_EQ(source(2), kNoChannel);
    // Configuration on a normal channel leaves the source field alone.
    s.state().channelStates[3].sourceChannel = 8;
    // Channel 3 was never a source, so the 8 planted above is not its own index and must survive
    // the change.
    usage.setUsage(3, ChannelUsage::Configuration);
    EXPECT_EQ(source(3), 8);
    EXPECT_EQ(s.state().channelStates[3].usage, ChannelUsage::Configuration);

    EXPECT_FALSE(usage.isConnected(0));
    s.setUsage(5, ChannelUsage::Configuration);
    s.connect({0, 5, 2});
    EXPECT_TRUE(usage.isConnected(0));
    // A hop in the middle of a path counts as connected just as its ends do.
    EXPECT_TRUE(usage.isConnected(5));
    EXPECT_FALSE(usage.isConnected(8));
    // With twelve channels the highest index is 11, so 12 is the first one out of range.
    expectReport([&] { (void)usage.isConnected(12); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
}

}  // namespace
}  // namespace sass
