/*
 * Applies connects and disconnects to three structures that must agree: the symmetric connection
 * matrix, the per-channel records and the table of stored paths. Marking a path sets or clears
 * matrix bits and hop predecessors, while adding or removing it changes the table. Source channels
 * are then recomputed by a search over the matrix, so the marks must be up to date before that
 * search runs. Usage changes and the per-channel connected test work on the same shared views,
 * which are held by reference.
 */
#include "sass/channel_state_updater.h"

#include <algorithm>
#include <vector>

#include "sass/path_table.h"
#include "sass/switch_state_errors.h"

namespace sass {

// The smaller of the two counts, so an index that passes the check is valid in both the records
// and the matrix.
std::uint64_t ChannelStateUpdater::channelCount() const noexcept {
    return std::min<std::uint64_t>(channelStates_.size(), connectionStates_.size());
}

std::uint16_t ChannelStateUpdater::checked(std::uint32_t channel) const { return checkedChannel(channel, channelCount()); }

// All checks before the first write, so a refused path leaves the block as it was.
void ChannelStateUpdater::checkPath(const ChannelPath& path, std::size_t minimumLength) const {
    if (path.size() < minimumLength) {
        raiseShortPath();
    }
    for (std::uint16_t channel : path) {
        checked(channel);
    }
}

// Writes both [a][b] and [b][a], because readers look at just one of the two cells. The other bits
// of the cell are kept, so clearing a neighbour mark does not lose kDirectlyConnectable.
void ChannelStateUpdater::setBit(std::uint16_t a, std::uint16_t b, ConnectionState bit, bool set) {
    for (auto [i, j] : {std::pair{a, b}, std::pair{b, a}}) {
        ConnectionState& pair = connectionStates_[i][j];
        pair = set ? static_cast<ConnectionState>(pair | bit) : static_cast<ConnectionState>(pair & ~bit);
    }
}

void ChannelStateUpdater::markNeighbours(std::uint16_t a, std::uint16_t b, bool connect) {
    setBit(checked(a), checked(b), kNeighbours, connect);
}

void ChannelStateUpdater::markEndpoints(std::uint16_t a, std::uint16_t b, bool connect) {
    setBit(checked(a), checked(b), kPathEndpoints, connect);
}

void ChannelStateUpdater::markPath(const ChannelPath& path, bool connect) {
    checkPath(path);
    // Two channels have no hop between them, so the neighbour bit alone records the connection and
    // no endpoint bit is set.
    if (path.size() == 2) {
        markNeighbours(path[0], path[1], connect);
        return;
    }
    markHops(path, connect);
    markEndpoints(path.front(), path.back(), connect);
}

void ChannelStateUpdater::markHops(const ChannelPath& path, bool connect) {
    checkPath(path, 3);
    const std::size_t n = path.size();
    // Visits the inner channels only. For {0, 5, 6, 1} it marks 0-5 and 5-6 and gives 5 the
    // predecessor 0 and 6 the predecessor 5; the pair 6-1 is left for the call after the loop.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        markNeighbours(path[i - 1], path[i], connect);
        ChannelState& hop = channelStates_[path[i]];
        if (connect) {
            hop.hopPredecessor = path[i - 1];
        } else {
            // Once its neighbour bits are cleared, a hop can no longer be reached from the
            // endpoints, so updateSources would not reset this field when called on them.
            hop.sourceChannel = kNoChannel;
            hop.hopPredecessor = kNoChannel;
        }
    }
    markNeighbours(path[n - 2], path[n - 1], connect);
}

void ChannelStateUpdater::addPath(const ChannelPath& path) {
    checkPath(path);
    const std::uint64_t columns = paths_.columnCapacity();
    // The row is built aside first: a path longer than the column capacity is refused by
    // row.push_back before the table is touched.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(PathRow::regionBytes(columns)), 0);
    PathRow row(scratch.data(), columns);
    for (std::uint16_t channel : path) {
        row.push_back(ChannelIndex(channel));
    }
    paths_.push_back(row);
}

void ChannelStateUpdater::removePath(const ChannelPath& path) {
    checkPath(path);
    // Matches on the two endpoints, in either order, and ignores the hops. With no match the
    // lookup gives end(), which erase refuses.
    paths_.erase(findPathRow(path.front(), path.back(), paths_));
}

void ChannelStateUpdater::disconnectPath(const ChannelPath& path) {
    checkPath(path);
    markPath(path, false);
    removePath(path);
    // Runs after the marks are cleared, because the search follows them. Both ends need it, since
    // removing the path can split one group into two.
    updateSources(path.front());
    updateSources(path.back());
}

bool ChannelStateUpdater::areConnected(std::uint16_t a, std::uint16_t b) const {
    checked(a);
    checked(b);
    return a != b && (connectionStates_[a][b] & kConnectedMask) != 0;
}

// Breadth-first over connected pairs from channel; every member of the group gets the group's
// source channel (or none).
void ChannelStateUpdater::updateSources(std::uint16_t channel) {
    checked(channel);
    const std::size_t n = static_cast<std::size_t>(channelCount());
    // Breadth first, in the order a queue gives: with more than one source in reach, the last
    // one visited is kept. A vector read from a moving head is that queue without its blocks.
    std::vector<std::uint8_t> visited(n, 0);
    std::vector<std::uint16_t> queue{channel};
    std::size_t head = 0;
    std::uint16_t source = kNoChannel;
    while (head < queue.size()) {
        const std::uint16_t c = queue[head++];
        // A channel is marked when taken from the queue, not when added, so it can be queued
        // several times; the repeats are dropped here.
        if (visited[c]) {
            continue;
        }
        if (channelStates_[c].usage == ChannelUsage::Source) {
            source = c;
        }
        const ConnectionRow& row = connectionStates_[c];
        for (std::size_t j = 0; j < n; ++j) {
            if (j != c && (row[j] & kConnectedMask) != 0) {
                queue.push_back(static_cast<std::uint16_t>(j));
            }
        }
        visited[c] = 1;
    }
    // Written after the search has finished, because the source may be the last channel found. A
    // group without one gets kNoChannel, which clears a stale value.
    for (std::size_t j = 0; j < n; ++j) {
        if (visited[j] != 0) {
            channelStates_[j].sourceChannel = source;
        }
    }
}

bool ChannelUsageAccessor::isConnected(std::uint16_t channel) const {
    checkedChannel(channel, std::min<std::uint64_t>(channelStates_.size(), connectionStates_.size()));
    const ConnectionRow& row = connectionStates_[channel];
    return std::any_of(row.begin(), row.end(), [](ConnectionState s) { return (s & kConnectedMask) != 0; });
}

void ChannelUsageAccessor::setUsage(std::uint16_t channel, ChannelUsage usage) {
    ChannelState& record = channelStates_[checkedChannel(channel, channelStates_.size())];
    if (record.usage == usage) {
        return;
    }
    if (usage == ChannelUsage::Source) {
        // Touches this channel's record alone; the rest of its group gets the new source from
        // updateSources.
        record.sourceChannel = channel;
    } else if (record.usage == ChannelUsage::Source) {
        record.sourceChannel = kNoChannel;
    }
    // Assigned last, because the branches above still need the previous usage to recognise a
    // former source.
    record.usage = usage;
}

}  // namespace sass
