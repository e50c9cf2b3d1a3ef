// The switch core of one session: checks that the module holds a switch-state buffer for one of
// its topologies, maps the handle's copy of it for the session's life and builds the typed views
// over it. Also the reset road, which resets a module and builds a fresh buffer for a topology.
//
// The views read and write the mapped bytes; do so only while a lock object of the same module
// is alive (sass::AutoSwitchStateBufferLock).
#pragma once

#include <atut/auto_memory_map.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qozr9_driver_codegen/interfaces.h"
#include "sass/command_assembler_interface.h"
#include "sass/command_combiner.h"
#include "sass/relay_action_translator.h"
#include "sass/relay_index_map.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace ascapsu {
class CapabilitiesInterface;
}

namespace sass {

// The module has no usable switch-state buffer: never reset to a topology, or the buffer does
// not hold one of the module's topologies.
inline constexpr std::int32_t kErrNotInitialized = static_cast<std::int32_t>(0xBFFA001Du);
// The device handle was invalidated by a reset of the module from another handle.
inline constexpr std::int32_t kErrInvalidDeviceSession = static_cast<std::int32_t>(0xBFFA9179u);

// The handle's switch-state copy, as the mapping request names it, and the mapping flag.
inline constexpr std::uint16_t kSwitchStateMemoryKind = 1;
inline constexpr std::uint8_t kSwitchStateMapFlag = 1;

class RAIISwitch {
public:
    // capabilities: the module model's tables; the buffer's topology name must be one of their
    // topology names, byte for byte, and the buffer must have that topology's layout size, or
    // the construction fails with kErrNotInitialized. The proxy must outlive the object.
    RAIISwitch(qozr9::iInterfaceProxy_switch& proxy, const ascapsu::CapabilitiesInterface& capabilities);
    virtual ~RAIISwitch();
    RAIISwitch(const RAIISwitch&) = delete;
    RAIISwitch& operator=(const RAIISwitch&) = delete;

    SwitchState& switchState() noexcept { return *state_; }
    const SwitchState& switchState() const noexcept { return *state_; }
    const RelayIndexMap& relayIndexMap() const noexcept { return *relays_; }
    const Topology& topology() const noexcept { return *topology_; }
    const std::string& topologyName() const noexcept { return topologyName_; }

    // The reset road: resets the module (keeping its lock), allocates and maps a buffer laid out
    // for the topology and relayCount, writes the empty state and the topology name, closes the
    // InitialState Close relays (within driveLimit), connects the initially connected pairs and
    // commits the buffer with the collected words. A failure after the reset commits nothing:
    // the module stays reset, its buffer as allocated.
    static void initializeSwitchStateBuffer(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology,
                                            const std::string& topologyName, const RelayActionTranslator& translator,
                                            const CommandCombinerInterface& combiner,
                                            const CommandAssemblerInterface& assembler, std::uint64_t relayCount,
                                            std::uint64_t driveLimit);

private:
    std::unique_ptr<atut::AutoMemoryMap> mapping_;
    const RelayIndexMap* relays_ = nullptr;
    const Topology* topology_ = nullptr;
    std::string topologyName_;
    std::unique_ptr<SwitchState> state_;
};

}  // namespace sass
