/*
 * Passes relay actions through filter, translator, combiner and assembler, then hands the words to
 * the lock. The two bulk methods build their lists from the current relay states and use the same
 * path. The lock comes last, so a throw in an earlier step gives it no words.
 */
#include "sass/relay_action_writer.h"

#include <string>

#include "internal_error.h"

namespace sass {

void RelayActionWriter::write(const RelayActions& actions, AutoSwitchStateBufferLockInterface& lock) {
    const RelayActions filtered = filter_.filter(actions);
    Commands commands = translator_.translate(filtered);
    combiner_.combine(commands);
    const std::vector<std::uint32_t> words = assembler_.assemble(commands);
    lock.addCommands(words);
}

void RelayActionWriter::openAllDrivenRelays(AutoSwitchStateBufferLockInterface& lock) {
    RelayActions actions;
    const std::uint32_t count = relayStates_.size();
    for (std::uint32_t relay = 0; relay < count; ++relay) {
        if (relayStates_[relay] != kRelayReleased) {
            actions.push_back(RelayAction::open(relay));
        }
    }
    // write calls addCommands even for an empty list, so skipping it here leaves the lock
    // untouched.
    if (!actions.empty()) {
        write(actions, lock);
    }
}

void RelayActionWriter::closeInitiallyClosedRelays(AutoSwitchStateBufferLockInterface& lock) {
    RelayActions actions;
    const std::uint32_t count = relayStates_.size();
    for (const std::size_t relay : initiallyClosedRelays_) {
        // Checked before the state is indexed and before write, so one bad index stops the whole
        // set.
        if (relay >= count) {
            command_detail::raiseInternalError("Initially closed relay " + std::to_string(relay) +
                                               " is outside the " + std::to_string(count) + " relay states.");
        }
        if (relayStates_[relay] == kRelayReleased) {
            actions.push_back(RelayAction::close(relay));
        }
    }
    if (!actions.empty()) {
        write(actions, lock);
    }
}

}  // namespace sass
