/*
 * Runs a list of relay actions against the shared relay-state bytes and returns those that change
 * something. Each byte is updated as its action passes, so later actions in the same list see the
 * effect of earlier ones, and a tracker built for each call keeps the drive count in step.
 */
#include "sass/drive_limit_filter.h"

#include <ascapsu/capabilities_interface.h>

#include <string>

#include "internal_error.h"
#include "sass/power_usage_tracker.h"

namespace sass {
namespace {

// Relay indices come from the relay index map or the topology; one past the relay states would
// write into the channel records of the mapped buffer.
RelayState& relayByte(RelayStates& relayStates, std::uint64_t relayIndex) {
    if (relayIndex >= relayStates.size()) {
        command_detail::raiseInternalError("Relay index " + std::to_string(relayIndex) +
                                           " is outside the " + std::to_string(relayStates.size()) +
                                           " relay states.");
    }
    return relayStates[static_cast<std::size_t>(relayIndex)];
}

}  // namespace

DriveLimitFilter DriveLimitFilter::fromCapabilities(RelayStates& relayStates,
                                                    const ascapsu::CapabilitiesInterface& capabilities) {
    return DriveLimitFilter(relayStates, capabilities.getDeviceCaps().relayDriveLimit);
}

RelayActions DriveLimitFilter::filter(const RelayActions& actions) {
    // The limit is read once per call, so setInfinite affects the next list.
    PowerUsageTracker tracker(limitInForce(), relayStates_);

    RelayActions passed;
    passed.reserve(actions.size());
    for (const RelayAction& action : actions) {
        switch (action.kind) {
            case RelayAction::kFlush:
            case RelayAction::kWait:
                passed.push_back(action);
                break;
            case RelayAction::kOpen: {
                RelayState& state = relayByte(relayStates_, action.relayIndex);
                // Only a driven relay gives back drive budget. An open placed before a close can
                // therefore make room for it at the limit.
                if (state != kRelayReleased) {
                    tracker.decrement();
                    state = kRelayReleased;
                    passed.push_back(action);
                }
                break;
            }
            case RelayAction::kClose: {
                RelayState& state = relayByte(relayStates_, action.relayIndex);
                if (state == kRelayReleased) {
                    // Counted before the byte is written, so a close refused by the limit leaves
                    // its own relay marked released. For a released relay, close, close, open
                    // passes the first close and the open.
                    tracker.increment();
                    state = kRelayDriven;
                    passed.push_back(action);
                }
                break;
            }
            default:
                break;
        }
    }
    return passed;
}

}  // namespace sass
