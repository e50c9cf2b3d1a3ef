// Turns resolved channel actions into relay actions through the topology's connection lists.
#pragma once

#include "sass/channel_action.h"
#include "sass/relay_action.h"
#include "sass/topology.h"

namespace sass {

class ChannelActionTranslator {
public:
    ChannelActionTranslator(const ConnectionSet& connections, const ConnectionSet& lazyOpenConnections,
                            const ConnectionSet& lazyCloseConnections) noexcept
        : connections_(connections), lazyOpen_(lazyOpenConnections), lazyClose_(lazyCloseConnections) {}
    explicit ChannelActionTranslator(const Topology& topology) noexcept
        : ChannelActionTranslator(topology.connectionList, topology.lazyOpenConnections,
                                  topology.lazyCloseConnections) {}

    // Per action, per hop in path order: a connect opens the hop's lazy-open relays, then closes
    // its connection relays, then its lazy-close relays; a disconnect opens its connection
    // relays only. The actions must hold full paths.
    RelayActions translate(const ChannelActions& actions) const;

private:
    const ConnectionSet& connections_;
    const ConnectionSet& lazyOpen_;
    const ConnectionSet& lazyClose_;
};

}  // namespace sass
