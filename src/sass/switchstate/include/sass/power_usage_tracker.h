// Counts simultaneously driven relays against the module's drive limit while a list of relay
// actions is filtered: each newly closed relay asks for one more, each opened one gives one back.
#pragma once

#include <cstdint>
#include <mutex>

#include "sass/switch_state.h"

namespace sass {

inline constexpr std::int32_t kErrCannotExceedRelayDriveLimit = static_cast<std::int32_t>(0xBFFA4023u);

class PowerUsageTracker {
public:
    static constexpr std::uint64_t kNoLimit = 0xFFFFFFFFFFFFFFFFull;

    PowerUsageTracker(std::uint64_t limit, std::uint64_t count) noexcept : limit_(limit), count_(count) {}
    // Counts the relay-state bytes that are not 0.
    PowerUsageTracker(std::uint64_t limit, const RelayStates& relayStates) noexcept;
    PowerUsageTracker(const PowerUsageTracker&) = delete;
    PowerUsageTracker& operator=(const PowerUsageTracker&) = delete;

    // One more driven relay; refused with 0xBFFA4023 when the count is already at or above the
    // limit (the count is left unchanged).
    void increment();
    // One fewer; never below 0.
    void decrement() noexcept;

    std::uint64_t limit() const noexcept { return limit_; }
    std::uint64_t count() const;

private:
    const std::uint64_t limit_;
    std::uint64_t count_;
    mutable std::mutex lock_;
};

}  // namespace sass
