// The switch-state buffer of one module and the views through which the switching core reads
// and writes it. Layout (little-endian, no padding), for C channels, X relays, R path slots:
//   [0]                     char[32] topology name
//   [32]                    u32 relay count, X relay-state bytes
//   [36+X]                  u32 channel count, C channel records of 5 bytes
//   [40+X+5C]               u32 row count, C rows of {u32 count; C pair-state bytes}
//   [44+X+9C+C*C]           u32 path count, R rows of {u32 count; C u16 channel indices}
// 48 + X + 9C + C*C + 4R + 2CR bytes in all.
#pragma once

#include <cstdint>

#include "sass/c_string_wrapper.h"
#include "sass/fixed_capacity_buffer.h"
#include "sass/switch_state_types.h"

namespace sass {

// Byte offsets of the regions of a block laid out for (X, C, R).
struct SwitchStateLayout {
    std::uint64_t relays;       // relay count
    std::uint64_t channels;     // channel count
    std::uint64_t connections;  // matrix row count
    std::uint64_t paths;        // path count
    std::uint64_t size;         // whole block

    static constexpr SwitchStateLayout of(std::uint64_t relayCount, std::uint64_t channelCount,
                                          std::uint64_t pathSlots) noexcept {
        SwitchStateLayout l{};
        l.relays = 32;
        l.channels = l.relays + 4 + relayCount;
        l.connections = l.channels + 4 + 5 * channelCount;
        l.paths = l.connections + 4 + channelCount * (4 + channelCount);
        l.size = l.paths + 4 + pathSlots * (4 + 2 * channelCount);
        return l;
    }
};

constexpr std::uint64_t switchStateBufferSize(std::uint64_t relayCount, std::uint64_t channelCount,
                                              std::uint64_t pathSlots) noexcept {
    return SwitchStateLayout::of(relayCount, channelCount, pathSlots).size;
}
static_assert(switchStateBufferSize(3, 2, 1) == 81);

// The five views over one mapped block. Valid only while the mapping exists; builds nothing
// but the row-view arrays of the two matrices.
class SwitchState {
public:
    // X, C and R come from the topology named in the block; the block's length is trusted.
    SwitchState(void* buffer, std::uint64_t relayCount, std::uint64_t channelCount, std::uint64_t pathSlots);
    // The same, first checking that the block of blockBytes holds the whole layout, so a block
    // whose name points at a larger topology is refused instead of overrun (0xBFFA5018).
    SwitchState(void* buffer, std::uint64_t blockBytes, std::uint64_t relayCount, std::uint64_t channelCount,
                std::uint64_t pathSlots);
    SwitchState(const SwitchState&) = delete;
    SwitchState& operator=(const SwitchState&) = delete;
    virtual ~SwitchState() = default;

    CStringWrapper topologyName;
    FixedCapacity1DBufferWrapper<RelayState> relayStates;
    FixedCapacity1DBufferWrapper<ChannelState> channelStates;
    FixedCapacity2DBufferWrapper<ConnectionState> connectionStates;
    FixedCapacity2DBufferWrapper<ChannelIndex> paths;
};

using ConnectionRow = FixedCapacity1DBufferWrapper<ConnectionState>;
using PathRow = FixedCapacity1DBufferWrapper<ChannelIndex>;
using PathTable = FixedCapacity2DBufferWrapper<ChannelIndex>;
using ConnectionMatrix = FixedCapacity2DBufferWrapper<ConnectionState>;
using ChannelStates = FixedCapacity1DBufferWrapper<ChannelState>;
using RelayStates = FixedCapacity1DBufferWrapper<RelayState>;

}  // namespace sass
