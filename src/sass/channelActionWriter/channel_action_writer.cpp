/*
 * Turns a list of channel actions into changes of the mapped switch state and one batch of relay
 * actions. Each action is resolved to a full path against the state its predecessors left, then
 * recorded, and only when all have passed are they translated and handed to the relay writer.
 * Disconnecting everything and restoring the initial connections build such a list and take the
 * same way. The caller holds the buffer lock throughout.
 */
#include "sass/channel_action_writer.h"

#include <qoerr/exception.h>

#include <algorithm>
#include <source_location>
#include <string>

#include "sass/path_table.h"

namespace sass {
namespace {

constexpr const char* kConnectionListTerm = "sass_kAuxTermConnectionList";

// The default argument is evaluated where the function is called, so the report carries the file
// and line of the refusing call and not of this helper.
[[noreturn]] void raiseRefusal(std::int32_t code, const char* errorConstant,
                               std::source_location where = std::source_location::current()) {
    qoerr::ErrorReport(code, errorConstant, qoerr::kDefaultComponent, where.file_name(),
                       static_cast<std::int32_t>(where.line()))
        .elaboration(kConnectionListTerm)
        .raise();
}

// PathAvailable and AlreadyConnected are errors only for the opposite kind of action: a free path
// means there is nothing to disconnect. Status values outside the list get the unknown-status
// code.
std::int32_t codeOfStatus(PathStatus status) noexcept {
    switch (status) {
        case PathStatus::PathAvailable: return kErrNothingToDisconnect;
        case PathStatus::AlreadyConnected: return kErrAlreadyConnected;
        case PathStatus::NoRoute: return kErrNoRoute;
        case PathStatus::ResourceInUse: return kErrResourceInUse;
        case PathStatus::SourceConflict: return kErrSourceConflict;
        case PathStatus::ConfigurationEndpoint: return kErrConfigurationEndpoint;
        case PathStatus::NotDirectlyConnectable: return kErrNotDirectlyConnectable;
        case PathStatus::HopNotConfiguration: return kErrHopNotConfiguration;
        default: return kErrUnknownPathStatus;
    }
}

}  // namespace

// The updater and state_ work on the same switch state, so a path recorded for one action is found
// when the next is resolved.
ChannelActionWriter::ChannelActionWriter(const Topology& topology, const PathFinder& pathFinder,
                                         RelayActionWriter& relayActionWriter, SwitchState& state)
    : topology_(topology),
      pathFinder_(pathFinder),
      translator_(topology),
      relayActionWriter_(relayActionWriter),
      updater_(state),
      state_(state) {}

// A kind that is neither connect nor disconnect matches no allowed pair and is refused for any
// status.
void ChannelActionWriter::throwForPathStatus(PathStatus status, std::uint32_t kind) {
    if ((kind == ChannelAction::kConnect && status == PathStatus::PathAvailable) ||
        (kind == ChannelAction::kDisconnect && status == PathStatus::AlreadyConnected)) {
        return;
    }
    raiseRefusal(codeOfStatus(status), "errorCode");
}

// Changes nothing itself; the answer holds only for the state at the time of the call. An explicit
// path is returned in the caller's own direction, which also sets the order of its relays.
ChannelAction ChannelActionWriter::resolveAction(const ChannelAction& action) const {
    if (action.path.size() < 2) {
        // The input processor never builds one; its ends would not exist.
        qoerr::ErrorReport(static_cast<std::int32_t>(0xBFFA4019u), "Errors::internalSoftwareError")
            .comment("Channel action with a path of fewer than two channels.")
            .raise();
    }
    const std::uint16_t first = action.path.front();
    const std::uint16_t last = action.path.back();
    ChannelPath existing;
    if (action.kind == ChannelAction::kDisconnect) {
        existing = findStoredPath(first, last, state_.paths);
        if (existing.empty()) {
            raiseRefusal(kErrNothingToDisconnect, "errorCode");
        }
    }
    if (action.isExplicit) {
        throwForPathStatus(pathFinder_.checkPath(action.path), action.kind);
        // The same route may be named from either end: a stored a-h-b accepts b-h-a but not
        // a-h2-b, although the ends agree.
        if (action.kind == ChannelAction::kDisconnect && action.path != existing &&
            !std::equal(action.path.begin(), action.path.end(), existing.rbegin(), existing.rend())) {
            raiseRefusal(kErrDisconnectPathNotStored,
                         "vori_constants::ERR_DISCONNECTION_PATH_NOT_SAME_AS_EXISTING_PATH");
        }
        return ChannelAction(action.path, true, action.kind);
    }
    PathResult result = pathFinder_.findPath(first, last);
    // The status is checked before the path is used, so a refused search never yields an action.
    throwForPathStatus(result.status, action.kind);
    return ChannelAction(std::move(result.path), true, action.kind);
}

void ChannelActionWriter::write(const ChannelActions& actions, AutoSwitchStateBufferLockInterface& lock) {
    if (actions.empty()) {
        return;
    }
    ChannelActions resolved;
    resolved.reserve(actions.size());
    for (const ChannelAction& action : actions) {
        // Resolving and recording must alternate. In a list that connects a to b and then
        // disconnects them, the second action finds its path only because the first is already
        // recorded.
        ChannelAction done = resolveAction(action);
        if (done.kind == ChannelAction::kConnect) {
            updater_.markPath(done.path, true);
            updater_.addPath(done.path);
            updater_.updateSources(done.path.front());
        } else {
            updater_.disconnectPath(done.path);
        }
        // Moved from last, since the updater still reads the path above.
        resolved.push_back(std::move(done));
    }
    // Reached only when no action was refused, so a throw in the loop leaves the lock without
    // words.
    relayActionWriter_.write(translator_.translate(resolved), lock);
}

void ChannelActionWriter::disconnectAll(AutoSwitchStateBufferLockInterface& lock) {
    ChannelActions actions;
    const std::uint32_t count = state_.paths.size();
    actions.reserve(count);
    // All rows are copied before anything is disconnected, because write removes rows from this
    // very table. An empty table gives an empty list, on which write returns at once.
    for (std::uint32_t row = 0; row < count; ++row) {
        const PathRow& stored = state_.paths[row];
        ChannelPath path;
        path.reserve(stored.size());
        for (const ChannelIndex channel : stored) {
            // The index comes from mapped memory, so it is checked against the number of channel
            // records before use.
            path.push_back(checkedChannel(channel, state_.channelStates.size()));
        }
        // Not explicit, so only the two ends count when the action is resolved.
        actions.emplace_back(std::move(path), false, ChannelAction::kDisconnect);
    }
    write(actions, lock);
}

void ChannelActionWriter::connectInitiallyConnectedChannels(AutoSwitchStateBufferLockInterface& lock) {
    ChannelActions actions;
    actions.reserve(topology_.initiallyConnected.size());
    // A channel of an initially connected pair may have been marked as a source or configuration
    // channel while the pair was disconnected; the mark would refuse the reconnection, and a reset
    // that cannot reset is no reset. Restoring the pair drops its channels' marks.
    ChannelUsageAccessor usage(state_);
    for (const DirectlyConnectableChannels& pair : topology_.initiallyConnected) {
        usage.setUsage(pair.first, ChannelUsage::Normal);
        usage.setUsage(pair.second, ChannelUsage::Normal);
        // Explicit, so the pair itself is checked and no route is searched. One refused pair, for
        // instance one already connected, throws and stops the whole list.
        actions.emplace_back(ChannelPath{pair.first, pair.second}, true, ChannelAction::kConnect);
    }
    write(actions, lock);
}

}  // namespace sass
