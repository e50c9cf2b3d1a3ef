// Turns relay actions into commands. Latching relays are switched by a pulse: drive in one
// direction, wait, stop driving, wait.
#pragma once

#include <cstdint>

#include "sass/command.h"
#include "sass/relay_action.h"

namespace ascapsu {
class CapabilitiesInterface;
}

namespace sass {

class RelayActionTranslator {
public:
    RelayActionTranslator(bool latching, std::uint32_t pulseWaitCount) noexcept
        : latching_(latching), pulseWaitCount_(pulseWaitCount) {}
    // Latching flag and default settling time (the pulse wait, in microseconds) of the model.
    static RelayActionTranslator fromCapabilities(const ascapsu::CapabilitiesInterface& capabilities);

    Commands translate(const RelayActions& actions) const;

    bool latching() const noexcept { return latching_; }
    std::uint32_t pulseWaitCount() const noexcept { return pulseWaitCount_; }

private:
    bool latching_;
    std::uint32_t pulseWaitCount_;
};

}  // namespace sass
