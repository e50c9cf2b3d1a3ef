/*
 * Runs the channel calls and the soft reset against a simulated session and checks what reaches
 * the module: the words of the last lock release, its commit flag and the committed state bytes. A
 * matrix fixture covers routing, path lookup, refusals and channel names; a mux fixture with two
 * added initially connected pairs covers what a reset and a disconnect-all restore. Expected relay
 * words are computed from hardware ids, so the tests do not depend on literal relay numbers. Since
 * lastRelease shows just the latest transaction, it has to be read before another call takes the
 * lock.
 */
#include <gtest/gtest.h>
#include <qoapal/throwing_status.h>
#include <sass/channel_state_updater.h>
#include <sass/soft_reset.h>
#include <sass/topology_caches.h>
#include <sass/topology_file_paths.h>
#include <zr9test/machine_root.h>
#include <zr9/identity.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "simulated_session.h"
#include "zr9_report.h"

namespace {

using zr9report::code;
using zr9report::raised;

// Expected once after the relay words of a connection, even when the route uses two relays.
constexpr std::uint32_t kGroupEnd = 0x08000000u;
const std::string kMatrix = "TK21/2-Wire 4x64 Matrix";

// A relay-group word: group of the hardware id in bits 15-8, the relay's 2-bit code in its
// field, every other field 11 (no change).
std::uint32_t relayWord(std::uint16_t hardwareId, std::uint32_t code2) {
    // For hardware id 6 the field is 2, so the shift is 4, and the group part is (6 & 0x3FC) << 6
    // = 0x100. The base word is 0x040001FF; clearing bits 5-4 gives 0x040001CF, which is the
    // opening word, and adding code 1 gives 0x040001DF for closing.
    const unsigned shift = 2u * (hardwareId & 3u);
    const std::uint32_t group = (std::uint32_t{hardwareId} & 0x3FCu) << 6;
    return ((0x040000FFu | group) & ~(3u << shift)) | (code2 << shift);
}

// Each test builds its own session, so relays, marks and lock counts start afresh.
class MatrixSession : public ::testing::Test {
protected:
    MatrixSession() : s(kMatrix, zr9::kSubsystemIdTK21) {}

    // Meant for pairs joined directly by exactly one relay, because wordFor builds a single word
    // per pair. Routes through a third channel have to be looked up leg by leg.
    std::size_t relayOf(const char* a, const char* b) {
        const auto entry = s.topology.connectionList.find(sass::DirectlyConnectableChannels(s.channel(a), s.channel(b)));
        EXPECT_NE(entry, s.topology.connectionList.end());
        EXPECT_EQ(entry->relays.size(), 1u);
        return *entry->relays.begin();
    }
    std::uint32_t wordFor(const char* a, const char* b, bool close) {
        return relayWord(s.relays.getHardwareId(relayOf(a, b)), close ? 1u : 0u);
    }
    // Written in a committed transaction of its own, so later calls that take the lock find the
    // mark. It also replaces what lastRelease reports.
    void markConfiguration(const char* name) {
        sass::AutoSwitchStateBufferLock lock(*s.proxy, false);
        sass::ChannelUsageAccessor(*s.state).setUsage(s.channel(name), sass::ChannelUsage::Configuration);
        lock.setSend();
        lock.release();
    }
    // n must equal the number of names in the list, with repeated names counted each time, as one
    // value is written per entry.
    std::vector<std::uint32_t> positions(const char* list, std::size_t n) {
        std::vector<std::uint32_t> out(n, 0);
        s.relayApi->getRelayPositions(list, out.data());
        return out;
    }

    apitest::SimulatedSession s;
};

TEST_F(MatrixSession, ConnectReadPathRouteThroughConfigurationChannelAndDisconnectAll) {
    s.channels->connect("r0->c5");
    auto sent = s.proxy->lastRelease();
    EXPECT_TRUE(sent.commit);
    EXPECT_EQ(sent.words, (std::vector<std::uint32_t>{wordFor("r0", "c5", true), kGroupEnd}));
    EXPECT_EQ(s.path("r0", "c5"), "r0->c5");
    EXPECT_EQ(s.path("C5", " R0 "), "r0->c5");  // any case, the stored direction
    EXPECT_EQ(s.drivenCount(), 1u);

    markConfiguration("r3");
    s.channels->connect("c0->c1");  // no direct pair: routed through the free configuration channel
    // Both legs through r3 travel in one transaction, in route order.
    EXPECT_EQ(s.proxy->lastRelease().words,
              (std::vector<std::uint32_t>{wordFor("c0", "r3", true), wordFor("r3", "c1", true), kGroupEnd}));
    EXPECT_EQ(s.path("c0", "c1"), "c0->r3,r3->c1");
    // One relay for r0->c5 plus the two of the routed path.
    EXPECT_EQ(s.drivenCount(), 3u);

    // Naming the two ends is enough to take down a route that runs through r3, which the next
    // connect needs to be free again.
    s.channels->disconnect("c0->c1");
    s.channels->connect("[c0->r3->c1]");  // the same path spelled out
    EXPECT_EQ(s.path("c0", "c1"), "c0->r3,r3->c1");
    s.channels->disconnect("c0->c1");
    s.channels->setPath("c0->r3,r3->c1");
    EXPECT_EQ(s.path("c1", "c0"), "c0->r3,r3->c1");

    const std::string r0c5 = s.relays.names().getName(relayOf("r0", "c5"));
    EXPECT_EQ(positions((r0c5 + "," + r0c5).c_str(), 2), (std::vector<std::uint32_t>{11, 11}));

    s.channels->disconnectAll();
    // Taken before the checks below, since reading positions makes a release of its own without a
    // commit.
    sent = s.proxy->lastRelease();
    EXPECT_TRUE(sent.commit);
    EXPECT_EQ(s.drivenCount(), 0u);
    EXPECT_EQ(positions(r0c5.c_str(), 1), (std::vector<std::uint32_t>{10}));
    for (const auto& pair : {std::pair{"r0", "c5"}, std::pair{"c0", "c1"}}) {
        EXPECT_EQ(raised([&] { s.path(pair.first, pair.second); }).code, code(0xBFFA2008u));
    }
    // The configuration mark survives a disconnect-all.
    EXPECT_EQ(s.state->channelStates[s.channel("r3")].usage, sass::ChannelUsage::Configuration);
}

// The first pair could be made on its own, so its absence afterwards shows that the list is
// handled as a unit: no commit, unchanged bytes, no path and no driven relay.
TEST_F(MatrixSession, ARefusedConnectionLeavesTheWholeListUnmade) {
    const auto before = s.committedBytes();
    // The second item needs a route that does not exist (no configuration channel).
    const auto report = raised([&] { s.channels->connect("r0->c1, c2->c3"); });
    EXPECT_EQ(report.code, code(0xBFFA2011u));
    EXPECT_FALSE(s.proxy->lastRelease().commit);
    EXPECT_EQ(s.committedBytes(), before);
    EXPECT_EQ(raised([&] { s.path("r0", "c1"); }).code, code(0xBFFA2008u));
    EXPECT_FALSE(s.driven(s.relays.names().getName(relayOf("r0", "c1")).c_str()));
}

TEST_F(MatrixSession, GetPathOfUnconnectedChannelsAndBadNames) {
    auto report = raised([&] { s.path("r0", "c1"); });
    EXPECT_EQ(report.code, code(0xBFFA2008u));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_NO_SUCH_PATH");
    // A name of blanks is an invalid value, reported as an empty string, while the unknown name
    // below has a different code.
    report = raised([&] { s.path("r0", "  "); });
    EXPECT_EQ(report.code, code(0xBFFA0010u));
    EXPECT_EQ(report.items, std::vector<std::string>{"elaboration:kAuxTermEmptyString"});
    EXPECT_EQ(raised([&] { s.path("r0", "c99"); }).code, code(0xBFFA0020u));
    EXPECT_EQ(s.proxy->lastRelease().words.size(), 0u);
    EXPECT_FALSE(s.proxy->lastRelease().commit);
}

// The steps build on each other: 1 is a free direct pair, 2 the same pair once connected, asked in
// reverse order, 3 a channel with itself or a pair without a route, and 6 an end that is marked as
// a configuration channel.
TEST_F(MatrixSession, CanConnectReportsPathStatuses) {
    std::uint32_t status = 0;
    s.channels->canConnect("r0", "R0", &status);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(s.proxy->acquires, 0);  // the same channel twice takes no lock
    s.channels->canConnect("r0", "c5", &status);
    EXPECT_EQ(status, 1u);
    s.channels->connect("r0->c5");
    s.channels->canConnect("c5", "r0", &status);
    EXPECT_EQ(status, 2u);
    // No channel is marked for configuration yet, so two columns have nothing to be routed
    // through.
    s.channels->canConnect("c0", "c1", &status);
    EXPECT_EQ(status, 3u);
    markConfiguration("r1");
    s.channels->canConnect("r1", "c1", &status);
    EXPECT_EQ(status, 6u);
    // The marking just before did commit, so a false flag here belongs to the query, which changes
    // nothing.
    EXPECT_FALSE(s.proxy->lastRelease().commit);

    const auto report = raised([&] { s.channels->canConnect("r0", "c1", nullptr); });
    EXPECT_EQ(report.code, code(0xBFFA0058u));
    EXPECT_EQ(report.items, std::vector<std::string>{"comment:pathStatus ptr is null"});
}

TEST_F(MatrixSession, ChannelNamesByOneBasedNumber) {
    std::uint64_t needed = 0;
    // A size of 0 with a null buffer asks just for the length: two characters and the terminator
    // make 3.
    s.channels->getChannelName(1, 0, &needed, nullptr);
    EXPECT_EQ(needed, 3u);
    char name[8] = {};
    s.channels->getChannelName(68, sizeof name, &needed, name);
    EXPECT_STREQ(name, "c63");
    // 4 rows and 64 columns make 68 channels, so 0 and 69 lie just outside the valid numbers.
    for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{69}}) {
        const auto report = raised([&] { s.channels->getChannelName(bad, sizeof name, &needed, name); });
        EXPECT_EQ(report.code, code(0xBFFA0010u));
        EXPECT_EQ(report.items, std::vector<std::string>{"usage:kUsageTypeInvalidValue=" + std::to_string(bad)});
    }
}

TEST_F(MatrixSession, SoftResetClearsMarksAndSetsTheSettlingTimeAfterTheCommit) {
    markConfiguration("r3");
    s.channels->connect("c0->c1");
    {
        qoerr::ThrowingApalStatus status;
        // Chosen as a recognisable value, so that a settling time written in spite of the refused
        // commit would show.
        s.proxy->setSettlingTime(9000000, status);
    }
    // A commit the module refuses: nothing changes, the settling time included.
    s.proxy->failCommit = true;
    try {
        qozr9::sessionlessSoftReset(*s.proxy, s.caps.getTimingCaps().settlingTimeUs, *s.channels,
                                    s.state->channelStates);
        ADD_FAILURE() << "a refused commit was reported as success";
    } catch (const qoerr::Exception& e) {
        // The module's own status code has to come through unchanged.
        EXPECT_EQ(e.status().code, -52000);
    }
    nQOAPALS100::tStatus status;
    EXPECT_EQ(s.proxy->getSettlingTime(status), 9000000u);
    s.proxy->failCommit = false;
    // The path can still be read, so the cleared channel states of the failed attempt were not
    // kept.
    EXPECT_EQ(s.path("c0", "c1"), "c0->r3,r3->c1");

    qozr9::sessionlessSoftReset(*s.proxy, s.caps.getTimingCaps().settlingTimeUs, *s.channels, s.state->channelStates);
    EXPECT_EQ(s.proxy->getSettlingTime(status), s.caps.getTimingCaps().settlingTimeUs);
    EXPECT_EQ(s.drivenCount(), 0u);
    // Unlike disconnectAll, the soft reset also removes configuration marks.
    EXPECT_EQ(s.state->channelStates[s.channel("r3")].usage, sass::ChannelUsage::Normal);
    EXPECT_EQ(raised([&] { s.path("c0", "c1"); }).code, code(0xBFFA2008u));
}

// The quad mux with two initially connected pairs (no installed topology has any), loaded from
// a changed copy of its file.
const std::string kMux = "TK31/Quad 4x1 Mux";

std::unique_ptr<sass::Topology> muxWithInitialConnections() {
    zr9test::installTopologyData();
    const std::filesystem::path file = zr9test::machineRoot() / "C" / "Program Files (x86)" / "Tarvek" / "RU-Vezava" /
                                       "topology" / "TK31" / "Quad 4x1 Mux.top";
    // The stream is a temporary that closes at the end of this statement, so the added section is
    // on disk before the factory loads the topology.
    std::ofstream(file, std::ios::binary | std::ios::app)
        << "\n[InitiallyConnectedChannelState]\nch1->com0 = \"\"\nch6->com1 = \"\"\n";
    sass::TopologyFactory factory(&sass::processTopologyFilePaths(), &sass::processRelayInformationCache());
    return std::unique_ptr<sass::Topology>(factory.create(kMux));
}

class MarkedInitialPairs : public ::testing::Test {
protected:
    MarkedInitialPairs() : topology(muxWithInitialConnections()), s(kMux, zr9::kSubsystemIdTK31, topology.get()) {}

    // Frees both initially connected pairs and marks one channel of each, plus a channel elsewhere.
    void disconnectAndMark() {
        s.channels->disconnect("ch1->com0,ch6->com1");
        sass::AutoSwitchStateBufferLock lock(*s.proxy, false);
        sass::ChannelUsageAccessor usage(*s.state);
        usage.setUsage(s.channel("ch1"), sass::ChannelUsage::Configuration);
        usage.setUsage(s.channel("com1"), sass::ChannelUsage::Source);
        usage.setUsage(s.channel("ch9"), sass::ChannelUsage::Source);
        lock.setSend();
        lock.release();
    }

    // Declared before the session because it is passed to it as a raw pointer: members are built
    // in this order and destroyed in reverse, so the topology outlives its user.
    std::unique_ptr<sass::Topology> topology;
    apitest::SimulatedSession s;
};

TEST_F(MarkedInitialPairs, SoftResetRestoresThePairsAndClearsEveryMark) {
    // Confirms that the section added to the file was really read, since the rest of the test
    // rests on those two pairs.
    ASSERT_EQ(s.topology.initiallyConnected.size(), 2u);
    const std::vector<std::uint8_t> initial = s.committedBytes();
    disconnectAndMark();
    // Without a real change at this point, the equality after the reset would prove nothing.
    ASSERT_NE(s.committedBytes(), initial);

    qozr9::sessionlessSoftReset(*s.proxy, s.caps.getTimingCaps().settlingTimeUs, *s.channels, s.state->channelStates);
    EXPECT_TRUE(s.proxy->lastRelease().commit);
    EXPECT_EQ(s.committedBytes(), initial);  // byte for byte the state of a fresh reset
    EXPECT_EQ(s.path("ch1", "com0"), "ch1->com0");
    EXPECT_EQ(s.path("com1", "ch6"), "ch6->com1");
}

// The channels of the restored pairs lose their marks, whether Configuration on ch1 or Source on
// com1, while ch9 is in neither pair and keeps its Source mark. A soft reset would clear that one
// as well.
TEST_F(MarkedInitialPairs, DisconnectAllRestoresThePairsAndKeepsOtherMarks) {
    disconnectAndMark();
    s.channels->disconnectAll();
    EXPECT_TRUE(s.proxy->lastRelease().commit);
    EXPECT_EQ(s.path("ch1", "com0"), "ch1->com0");
    EXPECT_EQ(s.path("com1", "ch6"), "ch6->com1");
    EXPECT_EQ(s.state->channelStates[s.channel("ch1")].usage, sass::ChannelUsage::Normal);
    EXPECT_EQ(s.state->channelStates[s.channel("com1")], sass::ChannelState{});
    EXPECT_EQ(s.state->channelStates[s.channel("ch9")].usage, sass::ChannelUsage::Source);
}

}  // namespace
