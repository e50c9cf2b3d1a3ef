// Connecting and disconnecting on every installed topology of every model gives exactly the
// relay command words of the connection lists, encoded here independently of the assembler.
#include <ascapsu/capabilities_manager.h>
#include <gtest/gtest.h>
#include <sass/topology_caches.h>
#include <zr9/identity.h>
#include <zr9test/topology_install.h>

#include <string>
#include <vector>

#include "switch_fixture.h"

namespace {

using commandtest::RecordingLock;
using sass::ChannelAction;
using Words = std::vector<std::uint32_t>;

// Group-end word: one follows the last relay word of a non-latching list, and one follows each
// half of a latching pulse.
constexpr std::uint32_t kEnd = 0x08000000;

// Replays relay changes on its own copy of the relay states and collects the words the writer
// should produce. The states carry over from the connect to the disconnect, while finish() empties
// the words, so each write is compared on its own.
struct Expected {
    bool latching;
    std::uint32_t settleUs;
    const sass::RelayIndexMap& relays;
    std::vector<std::uint8_t> states;
    Words words;
    bool pendingEnd = false;

    // A non-latching relay takes one word, code 1 to close or 0 to open, and its group end waits
    // for finish(). A latching relay takes six words that already hold their group ends, so
    // pendingEnd stays unset.
    void change(std::size_t relay, bool close) {
        if ((states[relay] != 0) == close) return;  // no change, no word
        states[relay] = close ? 1 : 0;
        const std::uint16_t id = relays.getHardwareId(relay);
        if (!latching) {
            words.push_back(writertest::expectedRelayWord(id, close ? 1 : 0));
            pendingEnd = true;
            return;
        }
        // The wait word carries ten times the settling time: 5000 us gives 50000, or 0xC350, hence
        // 0x1000C350.
        const std::uint32_t wait = 0x10000000u | settleUs * 10;
        words.insert(words.end(), {writertest::expectedRelayWord(id, close ? 1 : 2), kEnd, wait, writertest::expectedRelayWord(id, 0), kEnd, wait});
    }
    // A pair absent from the set adds nothing, so the same calls serve pairs without lazy relays.
    // Relays keep the entry's order because the word order is compared.
    void relaysOf(const sass::ConnectionSet& set, std::uint16_t a, std::uint16_t b, bool close) {
        const auto entry = set.find(sass::DirectlyConnectableChannels(a, b));
        if (entry == set.end()) return;
        for (const std::size_t relay : entry->relays) change(relay, close);
    }
    // One group end covers all non-latching changes since the last call; without a change the
    // result is empty.
    Words finish() {
        if (pendingEnd) words.push_back(kEnd);
        pendingEnd = false;
        Words out;
        out.swap(words);
        return out;
    }
};

class InstalledModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installTopologyData(); }
};

TEST_F(InstalledModels, ConnectAndDisconnectAPairGiveTheWordsOfItsConnectionLists) {
    int checked = 0;
    for (const std::uint16_t id : {zr9::kSubsystemIdTK11, zr9::kSubsystemIdTK12, zr9::kSubsystemIdTK13,
                                   zr9::kSubsystemIdTK21, zr9::kSubsystemIdTK22, zr9::kSubsystemIdTK23,
                                   zr9::kSubsystemIdTK31, zr9::kSubsystemIdTK32, zr9::kSubsystemIdTK33}) {
        const ascapsu::CapabilitiesInterface* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(id);
        ASSERT_NE(caps, nullptr);
        const bool latching = caps->getDeviceCaps().latching() != 0;
        const std::uint32_t settle = caps->getTimingCaps().settlingTimeUs;
        for (const auto& [name, shape] : caps->getTopologyCaps()) {
            SCOPED_TRACE(name);
            const sass::Topology* topology = sass::processTopologyCache().get(name);
            const sass::RelayIndexMap* relays = sass::processRelayInformationCache().get(name);
            ASSERT_NE(topology, nullptr);
            ASSERT_NE(relays, nullptr);
            writertest::SwitchFixture fx(*topology, *relays, name.c_str(),
                                         sass::RelayActionTranslator::fromCapabilities(*caps),
                                         caps->getDeviceCaps().relayDriveLimit);
            RecordingLock reset;
            // The reset words are not checked; only the states they leave behind matter here.
            fx.applyInitialState(reset);

            // The last pair that may be connected now: it does not touch the initial state's pairs.
            const sass::DirectlyConnectableChannels* pair = nullptr;
            for (const auto& entry : topology->connectionList) {
                if (fx.finder.findPath(entry.first, entry.second).status == sass::PathStatus::PathAvailable) {
                    pair = &entry;
                }
            }
            ASSERT_NE(pair, nullptr);
            // Copied after the reset, so a relay the initial state already drives yields no word
            // when a list closes it again.
            Expected expected{latching, settle, *relays,
                              std::vector<std::uint8_t>(fx.state.relayStates.begin(), fx.state.relayStates.end()), {}};

            RecordingLock connect;
            fx.writer.write({ChannelAction({pair->first, pair->second}, false, ChannelAction::kConnect)}, connect);
            // Lazy-open relays are released before anything is driven, and lazy-close relays come
            // last; swapping these calls would change the expected word order.
            expected.relaysOf(topology->lazyOpenConnections, pair->first, pair->second, false);
            expected.relaysOf(topology->connectionList, pair->first, pair->second, true);
            expected.relaysOf(topology->lazyCloseConnections, pair->first, pair->second, true);
            const Words connectWords = expected.finish();
            EXPECT_FALSE(connectWords.empty());
            EXPECT_EQ(connect.words, connectWords);

            RecordingLock disconnect;
            // The ends are reversed, so the disconnect must find the same relays whichever end
            // comes first.
            fx.writer.write({ChannelAction({pair->second, pair->first}, false, ChannelAction::kDisconnect)}, disconnect);
            // Only the connection list is opened. Lazy-close relays stay driven, which the state
            // comparison below also checks.
            expected.relaysOf(topology->connectionList, pair->first, pair->second, false);
            EXPECT_EQ(disconnect.words, expected.finish());
            EXPECT_EQ(std::vector<std::uint8_t>(fx.state.relayStates.begin(), fx.state.relayStates.end()),
                      expected.states);
            ++checked;
        }
    }
    // Catches a loop that silently covers fewer topologies than the 18 expected across the nine
    // models.
    EXPECT_EQ(checked, 18);
}

// Literal words for two models: TK11 (lazy lists, one relay per field) and TK31 (pulses).
TEST_F(InstalledModels, TK11LazyListsAndTK31PulsesGiveTheseWords) {
    {
        const std::string name = "TK11/1-Wire 128x1 Mux";
        writertest::SwitchFixture fx(*sass::processTopologyCache().get(name),
                                     *sass::processRelayInformationCache().get(name), name.c_str(),
                                     sass::RelayActionTranslator(false, 3000), 90);
        RecordingLock reset;
        fx.applyInitialState(reset);
        const std::uint16_t ch0 = 0, ch1 = 1, com0 = 128;
        RecordingLock first;
        // The disconnect leaves K64 driven, so connecting ch1 has to release it first. For K65, id
        // 65 gives group bits 0x1000 and the field in bits 3-2, so code 1 turns 0xFF into 0xF7.
        fx.writer.write({ChannelAction({ch0, com0}, false, 0), ChannelAction({ch0, com0}, false, 1),
                         ChannelAction({com0, ch1}, false, 0)},
                        first);
        // ch0: close K0 (id 0), lazy-close K64 (id 64); open K0; ch1: lazy-open K64, close K0, lazy-close K65.
        EXPECT_EQ(first.words,
                  (Words{0x040000FD, 0x040010FD, 0x040000FC, 0x040010FC, 0x040000FD, 0x040010F7, 0x08000000}));
    }
    {
        const std::string name = "TK31/Quad 4x1 Mux";
        const auto* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK31);
        writertest::SwitchFixture fx(*sass::processTopologyCache().get(name),
                                     *sass::processRelayInformationCache().get(name), name.c_str(),
                                     sass::RelayActionTranslator::fromCapabilities(*caps), 12);
        const std::uint16_t ch3 = 3, com0 = 16;
        RecordingLock lock;
        // No reset precedes this write, so every relay starts released. Id 206 gives group bits
        // 0x3300 and the field in bits 5-4: code 1 makes the low byte 0xDF, code 0 makes it 0xCF.
        fx.writer.write({ChannelAction({ch3, com0}, false, 0)}, lock);
        // K0 (id 204) and K2 (id 206), each driven by a 5000 us pulse.
        EXPECT_EQ(lock.words, (Words{0x040033FD, 0x08000000, 0x1000C350, 0x040033FC, 0x08000000, 0x1000C350,
                                     0x040033DF, 0x08000000, 0x1000C350, 0x040033CF, 0x08000000, 0x1000C350}));
    }
}

}  // namespace
