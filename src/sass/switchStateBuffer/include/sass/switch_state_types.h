// Element types of the switch-state buffer. Every type here has alignment 1 and the exact width
// of its field in the block, so views can point straight into the unaligned, little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sass {

// u16 channel index as stored in the buffer (little-endian, any alignment). Converts to and from
// std::uint16_t, so comparisons and ordering are those of the index value: the none value
// 0xFFFF equals only itself and orders after every real channel.
class ChannelIndex {
public:
    constexpr ChannelIndex() noexcept : ChannelIndex(0xFFFF) {}
    constexpr ChannelIndex(std::uint16_t value) noexcept  // NOLINT(google-explicit-constructor)
        : bytes_{static_cast<std::uint8_t>(value & 0xFFu), static_cast<std::uint8_t>(value >> 8)} {}
    constexpr operator std::uint16_t() const noexcept {  // NOLINT(google-explicit-constructor)
        return static_cast<std::uint16_t>(bytes_[0] | (bytes_[1] << 8));
    }

private:
    std::uint8_t bytes_[2];
};
static_assert(sizeof(ChannelIndex) == 2 && alignof(ChannelIndex) == 1);

inline constexpr std::uint16_t kNoChannel = 0xFFFF;

// A path in path order: the channel it was connected from, its hops, the channel it was
// connected to.
using ChannelPath = std::vector<std::uint16_t>;

// One byte per relay: 0 released, 1 driven.
using RelayState = std::uint8_t;
inline constexpr RelayState kRelayReleased = 0;
inline constexpr RelayState kRelayDriven = 1;

// One byte per ordered channel pair of the connection matrix.
using ConnectionState = std::uint8_t;
inline constexpr ConnectionState kDirectlyConnectable = 0x01;  // pair of the connection list
inline constexpr ConnectionState kNeighbours = 0x02;           // adjacent on a connected path
inline constexpr ConnectionState kPathEndpoints = 0x04;        // ends of a connected path of 3+ channels
inline constexpr ConnectionState kConnectedMask = kNeighbours | kPathEndpoints;

enum class ChannelUsage : std::uint8_t {
    Normal = 0,
    Source = 1,
    Configuration = 2,
};

// Channel record, 5 bytes: usage, hop predecessor, source channel of its group.
struct ChannelState {
    ChannelUsage usage = ChannelUsage::Normal;
    ChannelIndex hopPredecessor{};  // none unless the channel is a hop of a connected path
    ChannelIndex sourceChannel{};   // none unless a source channel belongs to its group

    friend bool operator==(const ChannelState& x, const ChannelState& y) noexcept {
        return x.usage == y.usage && std::uint16_t{x.hopPredecessor} == std::uint16_t{y.hopPredecessor} &&
               std::uint16_t{x.sourceChannel} == std::uint16_t{y.sourceChannel};
    }
};
static_assert(sizeof(ChannelState) == 5 && alignof(ChannelState) == 1);
static_assert(offsetof(ChannelState, usage) == 0);
static_assert(offsetof(ChannelState, hopPredecessor) == 1);
static_assert(offsetof(ChannelState, sourceChannel) == 3);

}  // namespace sass
