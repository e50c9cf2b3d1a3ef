// A switch-state block in process memory laid out and filled as the reset to a topology does,
// with the parts a session wires around it: path finder, drive-limit filter, relay action
// writer with the real command-word assembler, and the channel action writer.
#pragma once

#include <qozr9/zr9_command_assembler.h>
#include <sass/channel_action_writer.h>
#include <sass/command_combiner.h>
#include <sass/path_finder.h>
#include <sass/relay_index_map.h>
#include <sass/switch_state.h>
#include <sass/topology.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"

namespace writertest {

// A relay-group word spelled out: group of the hardware id in bits 15-8, the relay's 2-bit code
// in its field, every other field 11.
inline std::uint32_t expectedRelayWord(std::uint16_t hardwareId, std::uint32_t code2) {
    const unsigned shift = 2u * (hardwareId & 3u);
    const std::uint32_t group = (std::uint32_t{hardwareId} & 0x3FCu) << 6;
    return ((0x040000FFu | group) & ~(3u << shift)) | (code2 << shift);
}

class SwitchFixture {
public:
    SwitchFixture(const sass::Topology& topology, const sass::RelayIndexMap& relays, const char* name,
                  sass::RelayActionTranslator translator, std::uint64_t driveLimit)
        : topology_(topology),
          relayCount_(relays.names().size()),
          channelCount_(topology.channels.size()),
          pathSlots_(topology.connectionList.size()),
          block(sass::switchStateBufferSize(relayCount_, channelCount_, pathSlots_), 0),
          state(block.data(), relayCount_, channelCount_, pathSlots_),
          translator_(translator),
          assembler(relays),
          filter(state.relayStates, driveLimit),
          relayWriter(translator_, sass::nullCommandCombiner(), assembler, topology.initialCloseRelays,
                      state.relayStates, filter),
          finder(state, topology),
          writer(topology, finder, relayWriter, state) {
        for (std::uint64_t i = 0; i < relayCount_; ++i) state.relayStates.push_back(sass::kRelayReleased);
        for (std::uint64_t i = 0; i < channelCount_; ++i) state.channelStates.push_back(sass::ChannelState{});
        std::vector<std::uint8_t> rowBytes(4 + channelCount_, 0);
        sass::FixedCapacity1DBufferWrapper<sass::ConnectionState> row(rowBytes.data(), channelCount_);
        for (std::uint64_t i = 0; i < channelCount_; ++i) row.push_back(0);
        for (std::uint64_t i = 0; i < channelCount_; ++i) state.connectionStates.push_back(row);
        for (const auto& pair : topology.connectionList) {
            state.connectionStates[pair.first][pair.second] |= sass::kDirectlyConnectable;
            state.connectionStates[pair.second][pair.first] |= sass::kDirectlyConnectable;
        }
        state.topologyName.assign(name);
    }

    // The rest of the reset road: initially closed relays, then initially connected pairs.
    void applyInitialState(sass::AutoSwitchStateBufferLockInterface& lock) {
        relayWriter.closeInitiallyClosedRelays(lock);
        writer.connectInitiallyConnectedChannels(lock);
    }

    void setConfiguration(std::uint16_t channel) { state.channelStates[channel].usage = sass::ChannelUsage::Configuration; }
    bool driven(std::size_t relay) { return state.relayStates[relay] != sass::kRelayReleased; }

    const sass::Topology& topology_;
    std::uint64_t relayCount_;
    std::uint64_t channelCount_;
    std::uint64_t pathSlots_;
    std::vector<std::uint8_t> block;
    sass::SwitchState state;
    sass::RelayActionTranslator translator_;
    qozr9::ZR9CommandAssembler assembler;
    sass::DriveLimitFilter filter;
    sass::RelayActionWriter relayWriter;
    sass::PathFinder finder;
    sass::ChannelActionWriter writer;
};

}  // namespace writertest
