// One connect or disconnect request over a channel path.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sass/switch_state_types.h"

namespace sass {

class ChannelAction {
public:
    enum Kind : std::uint32_t { kConnect = 0, kDisconnect = 1 };

    // isExplicit: the path is meant channel by channel; otherwise only its two ends count and
    // the route is found by the writer.
    ChannelAction(ChannelPath channelPath, bool isExplicitPath, std::uint32_t actionKind)
        : path(std::move(channelPath)), isExplicit(isExplicitPath), kind(actionKind) {}
    ChannelAction(const ChannelAction&) = default;
    ChannelAction(ChannelAction&&) = default;
    ChannelAction& operator=(const ChannelAction&) = default;
    ChannelAction& operator=(ChannelAction&&) = default;
    virtual ~ChannelAction() = default;

    friend bool operator==(const ChannelAction& x, const ChannelAction& y) noexcept {
        return x.path == y.path && x.isExplicit == y.isExplicit && x.kind == y.kind;
    }

    ChannelPath path;  // at least two channels
    bool isExplicit;
    std::uint32_t kind;  // Kind
};

using ChannelActions = std::vector<ChannelAction>;

}  // namespace sass
