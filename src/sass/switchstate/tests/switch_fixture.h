// A switch-state block initialised for a topology the way a reset does it (name, released relays,
// plain channel records, connection-list bits), plus small helpers to connect and disconnect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sass/channel_state_updater.h"
#include "sass/path_finder.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in sass and not in
// sass::testing.
inline void PrintTo(PathStatus status, std::ostream* os) { *os << "PathStatus " << static_cast<std::uint32_t>(status); }
}  // namespace sass

namespace sass::testing {

// Channels are named ch0, ch1 and so on, so a channel's number in pairs is also its index. The
// pairs get no relays, and (1, 2) and (2, 1) collapse into one entry of the connection list.
inline std::unique_ptr<Topology> makeTopology(std::size_t channelCount,
                                              const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs,
                                              MuxMap mux = {}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < channelCount; ++i) names.push_back("ch" + std::to_string(i));
    auto topology = std::make_unique<Topology>(names);
    for (const auto& [a, b] : pairs) topology->connectionList.insert(DirectlyConnectableChannels(a, b));
    topology->muxList = std::move(mux);
    return topology;
}

// Owns the buffer, the SwitchState built on it, and the finder and updater that work on that
// state. Tests act through connect and disconnect and then inspect the state or the raw bytes. The
// topology is held by reference and must outlive the fixture.
class SwitchFixture {
public:
    static constexpr std::size_t kGuard = 32;

    SwitchFixture(const Topology& topology, std::uint64_t relayCount, const char* name = "TEST/topology")
        : topology_(topology),
          channelCount_(topology.channels.size()),
          size_(switchStateBufferSize(relayCount, channelCount_, topology.connectionList.size())),
          bytes_(size_ + kGuard, 0x5A) {
        // Zeroes only the state region and leaves the guard bytes behind it at 0x5A. This has to
        // come before SwitchState is constructed, as it would wipe whatever the constructor wrote.
        std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_), 0);
        state_ = std::make_unique<SwitchState>(bytes_.data(), size_, relayCount, channelCount_,
                                               topology.connectionList.size());
        state_->topologyName.assign(name);
        for (std::uint64_t i = 0; i < relayCount; ++i) state_->relayStates.push_back(kRelayReleased);
        for (std::uint64_t i = 0; i < channelCount_; ++i) state_->channelStates.push_back(ChannelState{});
        std::vector<std::uint8_t> scratch(ConnectionRow::regionBytes(channelCount_), 0);
        ConnectionRow row(scratch.data(), channelCount_);
        for (std::uint64_t i = 0; i < channelCount_; ++i) {
            row.clear();
            // The row needs its full length before the indexed writes below, so it is filled with
            // zeros first.
            for (std::uint64_t j = 0; j < channelCount_; ++j) row.push_back(0);
            for (const auto& pair : topology.connectionList) {
                // Both directions are set, which keeps the matrix symmetric: the pair (0, 2) marks
                // column 2 in row 0 and column 0 in row 2.
                if (pair.first == i) row[pair.second] = kDirectlyConnectable;
                if (pair.second == i) row[pair.first] = kDirectlyConnectable;
            }
            state_->connectionStates.push_back(row);
        }
        finder_ = std::make_unique<PathFinder>(*state_, topology);
        updater_ = std::make_unique<ChannelStateUpdater>(*state_);
    }

    SwitchState& state() { return *state_; }
    PathFinder& finder() { return *finder_; }
    ChannelStateUpdater& updater() { return *updater_; }
    // Contents may be changed through this reference, but the vector must not be resized: state_
    // was built on its data pointer.
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::uint64_t size() const { return size_; }
    std::size_t channelCount() const { return channelCount_; }

    // The connect sequence of the channel action writer.
    void connect(const ChannelPath& path) {
        updater_->markPath(path, true);
        updater_->addPath(path);
        // Reads the first channel, so the path must not be empty.
        updater_->updateSources(path.front());
    }
    void disconnect(const ChannelPath& path) { updater_->disconnectPath(path); }
    void setUsage(std::uint16_t channel, ChannelUsage usage) { ChannelUsageAccessor(*state_).setUsage(channel, usage); }
    ConnectionState pair(std::uint16_t a, std::uint16_t b) { return state_->connectionStates[a][b]; }
    // Copies row r out, so the result can be compared or kept while the state changes.
    std::vector<std::uint16_t> storedRow(std::size_t r) {
        const PathRow& row = state_->paths[r];
        return {row.begin(), row.end()};
    }
    // False once a byte behind the state region differs from 0x5A, which shows a write past size_.
    bool guardIntact() const {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.end(),
                           [](std::uint8_t b) { return b == 0x5A; });
    }

private:
    const Topology& topology_;
    std::uint64_t channelCount_;
    std::uint64_t size_;
    // The declaration order matters: size_ is computed from channelCount_, and bytes_ from size_.
    // Destruction runs backwards, so the updater, finder and state go before the buffer.
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<SwitchState> state_;
    std::unique_ptr<PathFinder> finder_;
    std::unique_ptr<ChannelStateUpdater> updater_;
};

}  // namespace sass::testing
