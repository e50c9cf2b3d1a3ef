// Filters relay actions, turns them into command words and adds the words to the held
// switch-state lock. Holds references only; the session or call bundle owns the parts.
#pragma once

#include "sass/auto_switch_state_buffer_lock_interface.h"
#include "sass/command_assembler_interface.h"
#include "sass/command_combiner.h"
#include "sass/drive_limit_filter.h"
#include "sass/relay_action.h"
#include "sass/relay_action_translator.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {

class RelayActionWriter {
public:
    RelayActionWriter(const RelayActionTranslator& translator, const CommandCombinerInterface& combiner,
                      const CommandAssemblerInterface& assembler, const RelaySet& initiallyClosedRelays,
                      RelayStates& relayStates, DriveLimitFilter& filter) noexcept
        : translator_(translator),
          combiner_(combiner),
          assembler_(assembler),
          initiallyClosedRelays_(initiallyClosedRelays),
          relayStates_(relayStates),
          filter_(filter) {}
    RelayActionWriter(const RelayActionWriter&) = delete;
    RelayActionWriter& operator=(const RelayActionWriter&) = delete;

    // Filter, translate, combine, assemble, then addCommands. Nothing reaches the lock when a
    // step throws. Does not set the lock's send flag.
    void write(const RelayActions& actions, AutoSwitchStateBufferLockInterface& lock);
    // Opens every driven relay, in ascending relay index.
    void openAllDrivenRelays(AutoSwitchStateBufferLockInterface& lock);
    // Closes every relay of the topology's InitialState Close set that is released.
    void closeInitiallyClosedRelays(AutoSwitchStateBufferLockInterface& lock);

private:
    const RelayActionTranslator& translator_;
    const CommandCombinerInterface& combiner_;
    const CommandAssemblerInterface& assembler_;
    const RelaySet& initiallyClosedRelays_;
    RelayStates& relayStates_;
    DriveLimitFilter& filter_;
};

}  // namespace sass
