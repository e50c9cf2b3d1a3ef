// The reset road: a module reset to a topology, with its initial relay and channel state.
#include <atut/auto_memory_map.h>
#include <qoapal/status.h>
#include <qoapal/throwing_status.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/channel_action_writer.h"
#include "sass/drive_limit_filter.h"
#include "sass/path_finder.h"
#include "sass/raii_switch.h"
#include "sass/relay_action_writer.h"

namespace sass {
namespace {

// The module takes the buffer size as u32.
std::uint32_t layoutSize(std::uint64_t relayCount, std::uint64_t channelCount, std::uint64_t pathSlots) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Channel and path counts are bounded by the topology (C < 0xFFFF, R <= C*C), so only the
    // relay count can carry the formula past 64 bits.
    if (relayCount > kMax) throw std::overflow_error("switch-state buffer size exceeds 32 bits");
    const std::uint64_t size = switchStateBufferSize(relayCount, channelCount, pathSlots);
    if (size > kMax) throw std::overflow_error("switch-state buffer size exceeds 32 bits");
    return static_cast<std::uint32_t>(size);
}

// Every relay released, every channel normal and alone, only the connection-list pairs marked
// directly connectable, no path.
void writeEmptyState(SwitchState& state, const Topology& topology, std::uint64_t relayCount,
                     std::uint64_t channelCount, const std::string& topologyName) {
    state.relayStates.clear();
    for (std::uint64_t i = 0; i < relayCount; ++i) state.relayStates.push_back(kRelayReleased);
    state.channelStates.clear();
    for (std::uint64_t i = 0; i < channelCount; ++i) state.channelStates.push_back(ChannelState{});
    state.connectionStates.setSize(static_cast<std::uint32_t>(channelCount));
    for (std::uint64_t i = 0; i < channelCount; ++i) {
        ConnectionRow& row = state.connectionStates[i];
        row.setSize(static_cast<std::uint32_t>(channelCount));
        std::fill(row.begin(), row.end(), ConnectionState{0});
    }
    state.paths.clear();
    state.topologyName.assign(topologyName.c_str());
    for (const DirectlyConnectableChannels& pair : topology.connectionList) {
        state.connectionStates[pair.first][pair.second] |= kDirectlyConnectable;
        state.connectionStates[pair.second][pair.first] |= kDirectlyConnectable;
    }
}

}  // namespace

void RAIISwitch::initializeSwitchStateBuffer(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology,
                                             const std::string& topologyName, const RelayActionTranslator& translator,
                                             const CommandCombinerInterface& combiner,
                                             const CommandAssemblerInterface& assembler, std::uint64_t relayCount,
                                             std::uint64_t driveLimit) {
    // The module is reset with its built-in image and has no buffer; this handle holds its lock.
    AutoSwitchStateBufferLock lock(proxy, true);

    const std::uint64_t channelCount = topology.channels.size();
    const std::uint64_t pathSlots = topology.connectionList.size();
    const std::uint32_t size = layoutSize(relayCount, channelCount, pathSlots);
    {
        nQOAPALS100::tStatus status;
        proxy.allocateSwitchStateBuffer(size, status);
        qoerr::throwIfApalError(status);
    }
    {
        atut::AutoMemoryMap mapping(proxy, kSwitchStateMemoryKind, size, kSwitchStateMapFlag);
        SwitchState state(mapping.data(), size, relayCount, channelCount, pathSlots);
        writeEmptyState(state, topology, relayCount, channelCount, topologyName);

        DriveLimitFilter filter(state.relayStates, driveLimit);
        RelayActionWriter relayWriter(translator, combiner, assembler, topology.initialCloseRelays, state.relayStates,
                                      filter);
        relayWriter.closeInitiallyClosedRelays(lock);

        PathFinder finder(state, topology);
        ChannelActionWriter channelWriter(topology, finder, relayWriter, state);
        channelWriter.connectInitiallyConnectedChannels(lock);
        lock.setSend();
    }
    // Views gone and unmapped: now the words go to the module and the buffer becomes its master.
    lock.release();
}

}  // namespace sass
