// Drops relay actions that would not change a relay, keeps the relay-state bytes in step with
// the ones it passes, and refuses to drive more relays at once than the module allows.
#pragma once

#include <cstdint>

#include "sass/relay_action.h"
#include "sass/switch_state.h"

namespace ascapsu {
class CapabilitiesInterface;
}

namespace sass {

class DriveLimitFilter {
public:
    static constexpr std::uint64_t kNoLimit = 0xFFFFFFFFFFFFFFFFull;

    DriveLimitFilter(RelayStates& relayStates, std::uint64_t limit) noexcept
        : relayStates_(relayStates), limit_(limit) {}
    // The model's relay-drive limit.
    static DriveLimitFilter fromCapabilities(RelayStates& relayStates,
                                             const ascapsu::CapabilitiesInterface& capabilities);
    DriveLimitFilter(const DriveLimitFilter&) = delete;
    DriveLimitFilter& operator=(const DriveLimitFilter&) = delete;

    // The actions that change a relay, in input order, with flushes and waits. Writes each
    // changed relay's byte as 0 or 1. Throws 0xBFFA4023 at the limit; bytes changed by earlier
    // actions of the list stay changed (the caller's transaction is not committed then).
    RelayActions filter(const RelayActions& actions);

    std::uint64_t limit() const noexcept { return limit_; }
    bool infinite() const noexcept { return infinite_; }
    void setInfinite(bool infinite) noexcept { infinite_ = infinite; }
    std::uint64_t limitInForce() const noexcept { return infinite_ ? kNoLimit : limit_; }

private:
    RelayStates& relayStates_;
    std::uint64_t limit_;
    bool infinite_ = false;
};

}  // namespace sass
