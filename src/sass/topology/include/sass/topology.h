// The in-memory form of one topology file: channels, initial relay state, the directly
// connectable channel pairs with their relays, the lists that refine them, and the mux lists.
// Built once per process and topology name (TopologyFactory), never changed afterwards, and
// read by every session without locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sass/name_index_map.h"

namespace sass {

// Relay indices, ascending.
using RelaySet = std::set<std::size_t>;

// One directly connectable channel pair and the relays that connect it. Ordered by the pair
// alone, so a set holds at most one entry per unordered pair.
class DirectlyConnectableChannels {
public:
    // Either order; the smaller index becomes first (0xFFFF is the largest).
    DirectlyConnectableChannels(std::uint16_t a, std::uint16_t b, RelaySet relaySet = {})
        : first(a < b ? a : b), second(a < b ? b : a), relays(std::move(relaySet)) {}
    DirectlyConnectableChannels(const DirectlyConnectableChannels&) = default;
    DirectlyConnectableChannels(DirectlyConnectableChannels&&) = default;
    DirectlyConnectableChannels& operator=(const DirectlyConnectableChannels&) = default;
    DirectlyConnectableChannels& operator=(DirectlyConnectableChannels&&) = default;
    virtual ~DirectlyConnectableChannels() = default;

    friend bool operator<(const DirectlyConnectableChannels& x, const DirectlyConnectableChannels& y) noexcept {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    }
    friend bool operator==(const DirectlyConnectableChannels& x, const DirectlyConnectableChannels& y) noexcept {
        return x.first == y.first && x.second == y.second;
    }

    std::uint16_t first;
    std::uint16_t second;
    RelaySet relays;
};

using ConnectionSet = std::set<DirectlyConnectableChannels>;
// Channel index -> the channels it is multiplexed with.
using MuxMap = std::map<std::uint16_t, std::set<std::uint16_t>>;

// Topologies with this many channels or more are refused: 0xFFFF means "no channel".
inline constexpr std::size_t kMaxChannelCount = 0xFFFE;

struct Topology {
    // names: the [ChannelList] names in order (indices 0 to C-1).
    explicit Topology(const std::vector<std::string>& names) : channels(names, kChannelNameRangeErrorCode) {}
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;

    NameIndexMap channels;
    RelaySet initialOpenRelays;
    RelaySet initialCloseRelays;
    ConnectionSet connectionList;  // R = connectionList.size()
    ConnectionSet initiallyConnected;
    ConnectionSet lazyOpenConnections;
    ConnectionSet lazyCloseConnections;
    MuxMap muxList;
    MuxMap sfpOnlyMuxList;
};

}  // namespace sass
