/*
 * Lays the five views over one block, taking each region's offset from the same three sizes, so
 * all views agree on where a region starts. The constructor given a block length checks it while
 * evaluating the arguments for the other constructor, before any view reads a count.
 */
#include "sass/switch_state.h"

#include "sass/switch_state_errors.h"

namespace sass {
namespace {

std::uint8_t* at(void* buffer, std::uint64_t offset) noexcept { return static_cast<std::uint8_t*>(buffer) + offset; }

void* checkedBlock(void* buffer, std::uint64_t blockBytes, std::uint64_t x, std::uint64_t c, std::uint64_t r) {
    // A null buffer passes through, so the name view reports it as null and not as too short. With
    // 3 relays, 2 channels and 1 path slot the layout takes 81 bytes: 80 is refused, 81 or more is
    // accepted.
    if (buffer != nullptr && blockBytes < switchStateBufferSize(x, c, r)) {
        raiseBlockTooSmall();
    }
    return buffer;
}

}  // namespace

// Members are built in declaration order; the name view fails first on a null block, so no
// offset is ever taken from a null pointer.
SwitchState::SwitchState(void* buffer, std::uint64_t relayCount, std::uint64_t channelCount, std::uint64_t pathSlots)
    : topologyName(static_cast<char*>(buffer)),
      relayStates(at(buffer, SwitchStateLayout::of(relayCount, channelCount, pathSlots).relays), relayCount),
      channelStates(at(buffer, SwitchStateLayout::of(relayCount, channelCount, pathSlots).channels), channelCount),
      connectionStates(at(buffer, SwitchStateLayout::of(relayCount, channelCount, pathSlots).connections),
                       channelCount, channelCount),
      paths(at(buffer, SwitchStateLayout::of(relayCount, channelCount, pathSlots).paths), pathSlots, channelCount) {}

SwitchState::SwitchState(void* buffer, std::uint64_t blockBytes, std::uint64_t relayCount, std::uint64_t channelCount,
                         std::uint64_t pathSlots)
    : SwitchState(checkedBlock(buffer, blockBytes, relayCount, channelCount, pathSlots), relayCount, channelCount,
                  pathSlots) {}

}  // namespace sass
