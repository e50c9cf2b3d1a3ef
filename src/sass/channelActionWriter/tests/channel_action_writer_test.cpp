/*
 * Tests the channel action writer on a topology small enough to work out each relay word by hand.
 * The fixture keeps the switch state in a byte block, and a recording lock collects the words, so
 * a test can compare both the state and the commands. Refusals are checked for their code and for
 * leaving no words behind. Later tests cover the bulk operations, the status table and the drive
 * limit.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <string>
#include <vector>

#include "switch_fixture.h"

namespace {

using zr9test::code;
using zr9test::raised;
using commandtest::RecordingLock;
using sass::ChannelAction;
using sass::PathStatus;
using Words = std::vector<std::uint32_t>;

// Positions in the name list given to SmallTopology; the two must keep the same order.
constexpr std::uint16_t A = 0, B = 1, H = 2, H2 = 3, C = 4, D = 5;
// The last word of each expected batch. It appears once per write, however many actions the list
// holds.
constexpr std::uint32_t kEnd = 0x08000000;

// Relay r has hardware id r: relays 0-3 in group 0, 4-7 in group 1, 8-9 in group 2.
std::uint32_t closeWord(std::uint16_t relay) { return writertest::expectedRelayWord(relay, 1); }
std::uint32_t openWord(std::uint16_t relay) { return writertest::expectedRelayWord(relay, 0); }

// K0 to K9; the position in this list is also the relay's hardware id.
std::vector<std::string> relayNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("K" + std::to_string(i));
    return names;
}

// a, b, h, h2, c, d: a and b meet only through h or h2; c and d directly, with lazy relays;
// c is the common channel of the mux group {a, d}.
struct SmallTopology {
    SmallTopology() : topology({"a", "b", "h", "h2", "c", "d"}) {
        // Each entry is a pair and its relays. Joining a to b over h takes relays 1 and 2, over h2
        // relays 3 and 4, while c-d needs both 5 and 6. Relay 0 belongs to no connection.
        topology.connectionList = {{A, H, {1}}, {B, H, {2}}, {A, H2, {3}}, {B, H2, {4}}, {C, D, {5, 6}}, {A, C, {9}}};
        topology.lazyOpenConnections = {{C, D, {7}}};
        // Entered as d-c although the connection is c-d, so the lookup must work for either order.
        topology.lazyCloseConnections = {{D, C, {8}}};
        topology.muxList = {{C, {A, D}}};
    }
    sass::Topology topology;
    sass::RelayIndexMap relays{relayNames(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
};

// The topology is a base class, so it and the relay map exist before fx is built from them.
class ChannelActionWriterTest : public ::testing::Test, protected SmallTopology {
protected:
    explicit ChannelActionWriterTest(std::uint64_t driveLimit = 90)
        : fx(topology, relays, "Small", sass::RelayActionTranslator(false, 3000), driveLimit) {
        // With both hops marked, a-b has two possible routes. Tests that need a certain one unmark
        // a hop or give an explicit path.
        fx.setConfiguration(H);
        fx.setConfiguration(H2);
    }
    // Meant for lists whose first action is refused: compares the whole block byte for byte. An
    // accepted action before the refused one would leave its changes and fail the comparison.
    void expectRefused(const sass::ChannelActions& actions, std::int32_t expected, const char* constant = "errorCode") {
        const std::vector<std::uint8_t> before = fx.block;
        RecordingLock refusedLock;
        const auto r = raised([&] { fx.writer.write(actions, refusedLock); });
        EXPECT_EQ(r.code, expected);
        EXPECT_TRUE(r.has(std::string("\"error_constant\":\"") + constant + "\"")) << r.json;
        EXPECT_TRUE(r.has(R"({"type":"elaboration","usage":"sass_kAuxTermConnectionList"})")) << r.json;
        EXPECT_EQ(fx.block, before) << "a refused action changed the state";
        EXPECT_EQ(refusedLock.addCalls, 0);
    }
    // Leaves the route to the path finder, since the action is not explicit.
    sass::ChannelActions connect(std::uint16_t x, std::uint16_t y) { return {ChannelAction({x, y}, false, 0)}; }

    writertest::SwitchFixture fx;
    RecordingLock lock;
};

// The second action can only succeed if it sees the path recorded by the first. Both end up in one
// batch, closes before opens, with a single end word.
TEST_F(ChannelActionWriterTest, ConnectThenDisconnectInOneListRestoresTheState) {
    fx.state.channelStates[H2].usage = sass::ChannelUsage::Normal;  // one route only: a-h-b
    // Copied after h2 is unmarked, so the expected state includes that change.
    std::vector<std::uint8_t> copy = fx.block;
    sass::SwitchState before(copy.data(), 10, 6, 6);

    fx.writer.write({ChannelAction({A, B}, false, 0), ChannelAction({A, B}, false, 1)}, lock);

    EXPECT_EQ(lock.words, (Words{closeWord(1), closeWord(2), openWord(1), openWord(2), kEnd}));
    EXPECT_TRUE(fx.state.relayStates == before.relayStates);
    EXPECT_TRUE(fx.state.channelStates == before.channelStates);
    EXPECT_TRUE(fx.state.connectionStates == before.connectionStates);
    EXPECT_TRUE(fx.state.paths == before.paths);
}

TEST_F(ChannelActionWriterTest, ConnectRecordsTheRouteAndClosesItsRelays) {
    fx.writer.write(connect(C, D), lock);
    // lazy-open 7 is already open (dropped), then the pair's relays, then lazy-close 8.
    EXPECT_EQ(lock.words, (Words{closeWord(5), closeWord(6), closeWord(8), kEnd}));
    ASSERT_EQ(fx.state.paths.size(), 1u);
    EXPECT_EQ(sass::ChannelPath(fx.state.paths[0].begin(), fx.state.paths[0].end()), (sass::ChannelPath{C, D}));

    // A disconnect opens only the pair's relays; the lazy-close relay stays closed.
    RecordingLock second;
    // Names the stored c-d from its other end, which must still find it.
    fx.writer.write({ChannelAction({D, C}, false, 1)}, second);
    EXPECT_EQ(second.words, (Words{openWord(5), openWord(6), kEnd}));
    EXPECT_TRUE(fx.driven(8));
    EXPECT_EQ(fx.state.paths.size(), 0u);
}

// The cases build on each other. The c-d connection made first causes the first and third refusal;
// later h and then h2 lose their marks, so that at last no route from a to b is left.
TEST_F(ChannelActionWriterTest, RefusedActionsLeaveTheStateByteForByteAndGiveNoWords) {
    fx.writer.write(connect(C, D), lock);
    expectRefused(connect(D, C), code(0xBFFA200C));                                  // already connected
    expectRefused({ChannelAction({A, B}, false, 1)}, code(0xBFFA2008));              // nothing to disconnect
    // The pair c-a has a relay of its own, number 9, so it is the mux group and not a missing
    // connection that refuses it.
    expectRefused(connect(C, A), code(0xBFFA2003));                                  // mux: c already joined to d
    expectRefused(connect(H, B), code(0xBFFA2009));                                  // configuration endpoint
    expectRefused({ChannelAction({A, B, D}, true, 0)}, code(0xBFFA2013));             // b-d not connectable
    fx.state.channelStates[H].usage = sass::ChannelUsage::Normal;
    expectRefused({ChannelAction({A, H, B}, true, 0)}, code(0xBFFA200A));             // hop not configuration
    fx.state.channelStates[H2].usage = sass::ChannelUsage::Normal;
    expectRefused(connect(A, B), code(0xBFFA2011));                                   // no route
}

TEST_F(ChannelActionWriterTest, SourceConflictIsRefused) {
    // Gives a and b different sources, so a path between them would join the two.
    fx.state.channelStates[A].sourceChannel = A;
    fx.state.channelStates[B].sourceChannel = B;
    expectRefused(connect(A, B), code(0xBFFA200B));
}

// While a-h-b is stored, a-h2-b has the right ends but the wrong hop and gets its own error code.
// The reversed b-h-a names the same route and is accepted.
TEST_F(ChannelActionWriterTest, ExplicitDisconnectMustMatchTheStoredPathInEitherDirection) {
    fx.writer.write({ChannelAction({A, H, B}, true, 0)}, lock);
    expectRefused({ChannelAction({A, H2, B}, true, 1)}, code(0xBFFA4025),
                  "vori_constants::ERR_DISCONNECTION_PATH_NOT_SAME_AS_EXISTING_PATH");
    RecordingLock second;
    fx.writer.write({ChannelAction({B, H, A}, true, 1)}, second);
    // Relays follow the path as the caller spelled it: hop (b, h) first.
    EXPECT_EQ(second.words, (Words{openWord(2), openWord(1), kEnd}));
    EXPECT_EQ(fx.state.paths.size(), 0u);
}

// Connecting c-d succeeds and is recorded; a-b then finds no hop. The row stays in the mapped
// state, but no word was added, because translation starts only after the last action has passed.
TEST_F(ChannelActionWriterTest, AFailingLaterActionKeepsEarlierChangesButGivesNoWords) {
    fx.state.channelStates[H].usage = sass::ChannelUsage::Normal;
    fx.state.channelStates[H2].usage = sass::ChannelUsage::Normal;
    const auto r = raised([&] { fx.writer.write({ChannelAction({C, D}, false, 0), ChannelAction({A, B}, false, 0)}, lock); });
    EXPECT_EQ(r.code, code(0xBFFA2011));
    EXPECT_EQ(fx.state.paths.size(), 1u);  // the mapped copy; the lock will not commit it
    EXPECT_EQ(lock.addCalls, 0);
}

TEST_F(ChannelActionWriterTest, DisconnectAllOpensEveryStoredPathInRowOrder) {
    // With no stored path nothing is handed to the lock, not even an end word.
    fx.writer.disconnectAll(lock);
    EXPECT_EQ(lock.addCalls, 0);
    fx.writer.write({ChannelAction({A, H2, B}, true, 0), ChannelAction({C, D}, false, 0)}, lock);
    RecordingLock second;
    fx.writer.disconnectAll(second);
    // Row 0 is a-h2-b with relays 3 and 4, row 1 is c-d with 5 and 6. Relay 8, closed lazily with
    // c-d, gets no word.
    EXPECT_EQ(second.words, (Words{openWord(3), openWord(4), openWord(5), openWord(6), kEnd}));
    EXPECT_EQ(fx.state.paths.size(), 0u);
    EXPECT_FALSE(fx.driven(3) || fx.driven(4) || fx.driven(5) || fx.driven(6));
}

TEST_F(ChannelActionWriterTest, InitiallyConnectedPairsAreConnectedFromTheSmallerIndex) {
    // Given as d-c, that is 5 and 4, but the stored path must start with the smaller index, 4.
    topology.initiallyConnected = {{D, C}};
    fx.writer.connectInitiallyConnectedChannels(lock);
    ASSERT_EQ(fx.state.paths.size(), 1u);
    EXPECT_EQ(sass::ChannelPath(fx.state.paths[0].begin(), fx.state.paths[0].end()), (sass::ChannelPath{C, D}));
    EXPECT_EQ(lock.words, (Words{closeWord(5), closeWord(6), closeWord(8), kEnd}));
}

// Runs each status from 0 to 8, plus 9 as an unknown one, against both kinds. Only status 1 with
// connect and status 2 with disconnect pass.
TEST_F(ChannelActionWriterTest, ThrowForPathStatusAllowsOnlyConnectOnOneAndDisconnectOnTwo) {
    struct Case {
        std::uint32_t status;
        std::uint32_t connectCode;  // 0: allowed
        std::uint32_t disconnectCode;
    };
    for (const Case& c : {Case{0, 0xBFFA5000, 0xBFFA5000}, Case{1, 0, 0xBFFA2008}, Case{2, 0xBFFA200C, 0},
                          Case{3, 0xBFFA2011, 0xBFFA2011}, Case{4, 0xBFFA2003, 0xBFFA2003}, Case{5, 0xBFFA200B, 0xBFFA200B},
                          Case{6, 0xBFFA2009, 0xBFFA2009}, Case{7, 0xBFFA2013, 0xBFFA2013}, Case{8, 0xBFFA200A, 0xBFFA200A},
                          Case{9, 0xBFFA5000, 0xBFFA5000}}) {
        SCOPED_TRACE(c.status);
        for (const auto& [kind, expected] : {std::pair{0u, c.connectCode}, std::pair{1u, c.disconnectCode}}) {
            const auto call = [&] { sass::ChannelActionWriter::throwForPathStatus(PathStatus{c.status}, kind); };
            if (expected == 0) {
                EXPECT_NO_THROW(call());
            } else {
                EXPECT_EQ(raised(call).code, code(expected));
            }
        }
    }
    // Kind 7 is neither connect nor disconnect, so even an available path is refused, with the
    // code a disconnect would get.
    EXPECT_EQ(raised([] { sass::ChannelActionWriter::throwForPathStatus(PathStatus{1}, 7); }).code, code(0xBFFA2008));
}

// Covers one channel and none, for a connect and a disconnect. The length must be tested before
// the ends are read, since front and back of an empty path are undefined.
TEST_F(ChannelActionWriterTest, PathsShorterThanTwoChannelsAreAnInternalError) {
    EXPECT_EQ(raised([&] { fx.writer.write({ChannelAction({A}, true, 0)}, lock); }).code, code(0xBFFA4019));
    EXPECT_EQ(raised([&] { fx.writer.write({ChannelAction({}, false, 1)}, lock); }).code, code(0xBFFA4019));
}

// The same topology and marks with a drive limit of 2 instead of 90.
class DriveLimitedWriterTest : public ChannelActionWriterTest {
protected:
    DriveLimitedWriterTest() : ChannelActionWriterTest(2) {}
};

// The route c-d itself is free, but it has to close relays 5, 6 and 8, which is past the limit of
// 2. The refusal must come before any word reaches the lock.
TEST_F(DriveLimitedWriterTest, ConnectPastTheDriveLimitGivesNoWords) {
    RecordingLock refused;
    EXPECT_EQ(raised([&] { fx.writer.write(connect(C, D), refused); }).code, code(0xBFFA4023));
    EXPECT_EQ(refused.addCalls, 0);
}

}  // namespace
