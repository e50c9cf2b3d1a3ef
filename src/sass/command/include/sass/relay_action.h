// One requested relay change: flush, wait, open or close. Callers build lists of these; the
// relay action writer filters them against the relay states and turns them into command words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sass {

struct RelayAction {
    enum Kind : std::uint32_t { kFlush = 0, kWait = 1, kOpen = 2, kClose = 3 };
    static constexpr std::uint32_t kNoArgument = 0xFFFFFFFFu;
    static constexpr std::uint64_t kNoRelay = 0xFFFFFFFFFFFFFFFFull;

    std::uint32_t kind;        // Kind; other values are ignored
    std::uint32_t argument;    // wait count of kWait, else kNoArgument
    std::uint64_t relayIndex;  // index in the topology's relay index map (kOpen, kClose)

    static constexpr RelayAction flush() noexcept { return {kFlush, kNoArgument, kNoRelay}; }
    static constexpr RelayAction wait(std::uint32_t count) noexcept { return {kWait, count, kNoRelay}; }
    static constexpr RelayAction open(std::uint64_t relay) noexcept { return {kOpen, kNoArgument, relay}; }
    static constexpr RelayAction close(std::uint64_t relay) noexcept { return {kClose, kNoArgument, relay}; }

    friend constexpr bool operator==(const RelayAction&, const RelayAction&) noexcept = default;
};
static_assert(sizeof(RelayAction) == 16);
static_assert(offsetof(RelayAction, kind) == 0);
static_assert(offsetof(RelayAction, argument) == 4);
static_assert(offsetof(RelayAction, relayIndex) == 8);

using RelayActions = std::vector<RelayAction>;

}  // namespace sass
