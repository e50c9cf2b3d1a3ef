// Executes connect and disconnect requests against the mapped switch state: routes and checks
// each action, records it in the channel records, connection matrix and path table, and has the
// relay actions of all resolved actions written as command words into the held lock.
#pragma once

#include <cstdint>

#include "sass/auto_switch_state_buffer_lock_interface.h"
#include "sass/channel_action.h"
#include "sass/channel_action_translator.h"
#include "sass/channel_state_updater.h"
#include "sass/path_finder.h"
#include "sass/path_status.h"
#include "sass/relay_action_writer.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {

inline constexpr std::int32_t kErrNothingToDisconnect = static_cast<std::int32_t>(0xBFFA2008u);
inline constexpr std::int32_t kErrAlreadyConnected = static_cast<std::int32_t>(0xBFFA200Cu);
inline constexpr std::int32_t kErrNoRoute = static_cast<std::int32_t>(0xBFFA2011u);
inline constexpr std::int32_t kErrResourceInUse = static_cast<std::int32_t>(0xBFFA2003u);
inline constexpr std::int32_t kErrSourceConflict = static_cast<std::int32_t>(0xBFFA200Bu);
inline constexpr std::int32_t kErrConfigurationEndpoint = static_cast<std::int32_t>(0xBFFA2009u);
inline constexpr std::int32_t kErrNotDirectlyConnectable = static_cast<std::int32_t>(0xBFFA2013u);
inline constexpr std::int32_t kErrHopNotConfiguration = static_cast<std::int32_t>(0xBFFA200Au);
inline constexpr std::int32_t kErrUnknownPathStatus = static_cast<std::int32_t>(0xBFFA5000u);
inline constexpr std::int32_t kErrDisconnectPathNotStored = static_cast<std::int32_t>(0xBFFA4025u);

class ChannelActionWriter {
public:
    // Everything but the translator and updater it builds is borrowed and must outlive it.
    ChannelActionWriter(const Topology& topology, const PathFinder& pathFinder, RelayActionWriter& relayActionWriter,
                        SwitchState& state);
    ChannelActionWriter(const ChannelActionWriter&) = delete;
    ChannelActionWriter& operator=(const ChannelActionWriter&) = delete;
    virtual ~ChannelActionWriter() = default;

    // All or nothing as far as words go: throws on the first refused action, after the actions
    // before it changed the mapped state; the caller then releases the lock without commit.
    void write(const ChannelActions& actions, AutoSwitchStateBufferLockInterface& lock);
    // The action as an explicit one with its full path; throws when it is refused.
    ChannelAction resolveAction(const ChannelAction& action) const;
    // Returns when the status allows the kind (connect: 1, disconnect: 2), else throws its code.
    static void throwForPathStatus(PathStatus status, std::uint32_t kind);
    // Disconnects every stored path, in row order.
    void disconnectAll(AutoSwitchStateBufferLockInterface& lock);
    // Connects the topology's initially connected pairs, smaller channel first, after clearing the
    // source and configuration marks of their channels.
    void connectInitiallyConnectedChannels(AutoSwitchStateBufferLockInterface& lock);

private:
    const Topology& topology_;
    const PathFinder& pathFinder_;
    ChannelActionTranslator translator_;
    RelayActionWriter& relayActionWriter_;
    ChannelStateUpdater updater_;
    SwitchState& state_;
};

}  // namespace sass
