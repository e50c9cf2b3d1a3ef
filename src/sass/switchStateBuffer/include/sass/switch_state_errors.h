// Reports of the switch-state views. Each raises qoerr::Exception with the system's code,
// "error_constant" and a comment; file and line are the caller's.
#pragma once

#include <cstdint>
#include <source_location>

namespace sass {

inline constexpr std::int32_t kErrNullPointer = static_cast<std::int32_t>(0xBFFA5001u);
inline constexpr std::int32_t kErrInsufficientCapacity = static_cast<std::int32_t>(0xBFFA5018u);
inline constexpr std::int32_t kErrBufferIsFull = static_cast<std::int32_t>(0xBFFA5019u);
inline constexpr std::int32_t kErrInvalidPosition = static_cast<std::int32_t>(0xBFFA501Au);
inline constexpr std::int32_t kErrDataMismatch = static_cast<std::int32_t>(0xBFFA501Bu);
inline constexpr std::int32_t kErrStringTooLong = static_cast<std::int32_t>(0xBFFA5026u);
inline constexpr std::int32_t kErrMalformedString = static_cast<std::int32_t>(0xBFFA5027u);

[[noreturn]] void raiseNullBuffer(std::source_location where = std::source_location::current());
[[noreturn]] void raiseInsufficientCapacity(std::source_location where = std::source_location::current());
[[noreturn]] void raiseBufferIsFull(std::source_location where = std::source_location::current());
[[noreturn]] void raiseInvalidPosition(std::source_location where = std::source_location::current());
[[noreturn]] void raiseCapacityMismatch(std::source_location where = std::source_location::current());
[[noreturn]] void raiseNullCharArray(std::source_location where = std::source_location::current());
[[noreturn]] void raiseStringTooLong(std::source_location where = std::source_location::current());
[[noreturn]] void raiseMalformedString(std::source_location where = std::source_location::current());

// A block shorter than the layout of its sizes (0xBFFA5018).
[[noreturn]] void raiseBlockTooSmall(std::source_location where = std::source_location::current());
// A channel index read from the block (path row, hop predecessor, source channel) or handed in
// by a caller that is not below the channel count: the block is corrupt (0xBFFA501A). Never
// used as an index.
[[noreturn]] void raiseCorruptChannelIndex(std::uint32_t index, std::uint32_t channelCount,
                                           std::source_location where = std::source_location::current());
// A path (stored row or handed in) of fewer than two channels (0xBFFA501A).
[[noreturn]] void raiseShortPath(std::source_location where = std::source_location::current());

// Returns index when it is below channelCount, else reports a corrupt block.
inline std::uint16_t checkedChannel(std::uint32_t index, std::uint64_t channelCount,
                                    std::source_location where = std::source_location::current()) {
    if (index >= channelCount) {
        raiseCorruptChannelIndex(index, static_cast<std::uint32_t>(channelCount), where);
    }
    return static_cast<std::uint16_t>(index);
}

}  // namespace sass
