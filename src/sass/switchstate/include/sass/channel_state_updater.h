// Keeps the channel records, the connection matrix and the path table in step when a path is
// connected or disconnected. A connect is markPath(path, true), addPath(path),
// updateSources(path.front()); a disconnect is disconnectPath(path).
#pragma once

#include <cstdint>

#include "sass/switch_state.h"

namespace sass {

class ChannelStateUpdater {
public:
    ChannelStateUpdater(ChannelStates& channelStates, ConnectionMatrix& connectionStates, PathTable& paths) noexcept
        : channelStates_(channelStates), connectionStates_(connectionStates), paths_(paths) {}
    explicit ChannelStateUpdater(SwitchState& state) noexcept
        : ChannelStateUpdater(state.channelStates, state.connectionStates, state.paths) {}
    ChannelStateUpdater(const ChannelStateUpdater&) = delete;
    ChannelStateUpdater& operator=(const ChannelStateUpdater&) = delete;
    virtual ~ChannelStateUpdater() = default;

    // Every channel of a path must be below the channel count and a path needs two channels;
    // otherwise 0xBFFA501A and nothing is written.
    void markPath(const ChannelPath& path, bool connect);
    void markNeighbours(std::uint16_t a, std::uint16_t b, bool connect);
    void markEndpoints(std::uint16_t a, std::uint16_t b, bool connect);
    void markHops(const ChannelPath& path, bool connect);
    void addPath(const ChannelPath& path);
    void removePath(const ChannelPath& path);
    void updateSources(std::uint16_t channel);
    void disconnectPath(const ChannelPath& path);
    bool areConnected(std::uint16_t a, std::uint16_t b) const;

private:
    std::uint64_t channelCount() const noexcept;
    std::uint16_t checked(std::uint32_t channel) const;
    void checkPath(const ChannelPath& path, std::size_t minimumLength = 2) const;
    void setBit(std::uint16_t a, std::uint16_t b, ConnectionState bit, bool set);

    ChannelStates& channelStates_;
    ConnectionMatrix& connectionStates_;
    PathTable& paths_;
};

// Channel usage changes and the "is this channel connected" question of the usage attributes.
class ChannelUsageAccessor {
public:
    ChannelUsageAccessor(ConnectionMatrix& connectionStates, ChannelStates& channelStates) noexcept
        : connectionStates_(connectionStates), channelStates_(channelStates) {}
    explicit ChannelUsageAccessor(SwitchState& state) noexcept
        : ChannelUsageAccessor(state.connectionStates, state.channelStates) {}
    ChannelUsageAccessor(const ChannelUsageAccessor&) = delete;
    ChannelUsageAccessor& operator=(const ChannelUsageAccessor&) = delete;
    virtual ~ChannelUsageAccessor() = default;

    bool isConnected(std::uint16_t channel) const;
    // Keeps sourceChannel consistent: a new source channel names itself, a former one names none.
    void setUsage(std::uint16_t channel, ChannelUsage usage);

private:
    ConnectionMatrix& connectionStates_;
    ChannelStates& channelStates_;
};

}  // namespace sass
