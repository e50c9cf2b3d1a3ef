/*
 * Walks each action's path hop by hop, looks the hop up in the connection sets and appends its
 * relays to one flat list. Relay states are not consulted, so the list may ask for changes already
 * in place; DriveLimitFilter drops those.
 */
#include "sass/channel_action_translator.h"

namespace sass {
namespace {

void appendRelays(const ConnectionSet& entries, const DirectlyConnectableChannels& hop, std::uint32_t kind,
                  RelayActions& out) {
    const auto entry = entries.find(hop);
    if (entry == entries.end()) {
        return;
    }
    for (const std::size_t relay : entry->relays) {
        out.push_back(RelayAction{kind, RelayAction::kNoArgument, relay});
    }
}

}  // namespace

RelayActions ChannelActionTranslator::translate(const ChannelActions& actions) const {
    RelayActions relayActions;
    for (const ChannelAction& action : actions) {
        if (action.kind != ChannelAction::kConnect && action.kind != ChannelAction::kDisconnect) {
            continue;
        }
        // Path {0, 128, 1} gives hops 0-128 and 128-1. Writing i + 1 on the left keeps an empty
        // path from wrapping size() - 1.
        for (std::size_t i = 0; i + 1 < action.path.size(); ++i) {
            const DirectlyConnectableChannels hop(action.path[i], action.path[i + 1]);
            if (action.kind == ChannelAction::kDisconnect) {
                appendRelays(connections_, hop, RelayAction::kOpen, relayActions);
            } else {
                appendRelays(lazyOpen_, hop, RelayAction::kOpen, relayActions);
                appendRelays(connections_, hop, RelayAction::kClose, relayActions);
                appendRelays(lazyClose_, hop, RelayAction::kClose, relayActions);
            }
        }
    }
    return relayActions;
}

}  // namespace sass
