/*
 * Turns a list of relay actions into switching commands in one pass, in list order. Relays that do
 * not latch give bare group entries that gather into a run, and endGroup closes that run before a
 * flush, a wait or the end of the list. Latching relays get complete pulses with their own group
 * ends and waits, so endGroup finds nothing open after them.
 */
#include "sass/relay_action_translator.h"

#include <ascapsu/capabilities_interface.h>

namespace sass {
namespace {

// A run of relay-group commands is closed by one group end before anything else follows.
void endGroup(Commands& commands) {
    // Only the last command is looked at, so an empty list or one ending in a wait, flush or group
    // end gets no extra group end.
    if (!commands.empty() && commands.back().kind() == Command::kRelayGroup) {
        commands.push_back(Command::groupEnd());
    }
}

}  // namespace

RelayActionTranslator RelayActionTranslator::fromCapabilities(const ascapsu::CapabilitiesInterface& capabilities) {
    return RelayActionTranslator(capabilities.getDeviceCaps().latching() != 0,
                                 capabilities.getTimingCaps().settlingTimeUs);
}

Commands RelayActionTranslator::translate(const RelayActions& actions) const {
    Commands commands;
    // Enough without latching; a latching open or close adds six commands, so the vector may still
    // grow.
    commands.reserve(actions.size() * 2);
    // With a wait count of 5000, close(3) becomes group(3, 3), end, wait 5000, group(3, 4), end,
    // wait 5000.
    const auto pulse = [&](std::uint64_t relay, std::uint32_t driveValue) {
        commands.push_back(Command::relayGroup(relay, driveValue));
        commands.push_back(Command::groupEnd());
        commands.push_back(Command::wait(pulseWaitCount_));
        commands.push_back(Command::relayGroup(relay, kDriveEndOfPulse));
        commands.push_back(Command::groupEnd());
        commands.push_back(Command::wait(pulseWaitCount_));
    };
    for (const RelayAction& action : actions) {
        switch (action.kind) {
            case RelayAction::kFlush:
                endGroup(commands);
                commands.push_back(Command::flush());
                break;
            case RelayAction::kWait:
                endGroup(commands);
                commands.push_back(Command::wait(action.argument));
                break;
            case RelayAction::kOpen:
                if (latching_) {
                    pulse(action.relayIndex, kDriveLatchingOpen);
                } else {
                    commands.push_back(Command::relayGroup(action.relayIndex, kDriveOpen));
                }
                break;
            case RelayAction::kClose:
                if (latching_) {
                    pulse(action.relayIndex, kDriveLatchingClose);
                } else {
                    commands.push_back(Command::relayGroup(action.relayIndex, kDriveClose));
                }
                break;
            default:
                // An unknown kind adds nothing and leaves a run open for the next relay.
                break;
        }
    }
    endGroup(commands);
    return commands;
}

}  // namespace sass
