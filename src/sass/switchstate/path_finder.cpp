/*
 * Decides whether two channels may be joined and by which route, reading the switch state and
 * topology without changing either. Endpoint checks come first; a pair that passes is joined
 * directly if the matrix allows it, and otherwise through a graph of free configuration channels
 * built for that one request. A route spelled out by the caller goes through the same endpoint
 * checks and is then tested hop by hop. Mux rules apply at two levels: between a pair of channels,
 * and across a hop with both its neighbours.
 */
#include "sass/path_finder.h"

#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <vector>

#include "sass/path_table.h"
#include "sass/switch_state_errors.h"

namespace sass {

// A hop in use carries the predecessor that markHops wrote. The channel is not range-checked here,
// so callers must have done that.
bool isHopFree(std::uint16_t channel, const ChannelStates& channelStates) {
    return channelStates[channel].hopPredecessor == kNoChannel;
}

// Conflicts only when both channels have a source and the two differ: 3 against 7 does, while 3
// against none or 3 against 3 does not.
bool sourcesConflict(std::uint16_t a, std::uint16_t b, const ChannelStates& channelStates) {
    const std::uint16_t sourceA = channelStates[a].sourceChannel;
    const std::uint16_t sourceB = channelStates[b].sourceChannel;
    return sourceA != kNoChannel && sourceB != kNoChannel && sourceA != sourceB;
}

// Not symmetric: only a is looked up as the common channel, so callers test both orders. If the
// group of 10 is {0, 1, 2} and 10 is already joined to 0, then (10, 1) conflicts.
bool relaysConflict(std::uint16_t a, std::uint16_t b, const ConnectionMatrix& connectionStates, const Topology& topology) {
    const auto group = topology.muxList.find(a);
    if (group == topology.muxList.end() || group->second.count(b) == 0) {
        return false;
    }
    const ConnectionRow& row = connectionStates[a];
    for (std::uint16_t member : group->second) {
        if ((row[member] & kNeighbours) != 0) {
            return true;
        }
    }
    return false;
}

bool hasMuxConflictInside(const ChannelPath& path, const Topology& topology) {
    if (path.size() < 3 || topology.muxList.empty()) {
        return false;
    }
    // Looks at inner channels only, since an endpoint has one neighbour on the path. With 10
    // common to {0, 1, 2}, the path 0, 10, 1 conflicts and 0, 10, 5 does not.
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const auto group = topology.muxList.find(path[i]);
        if (group != topology.muxList.end() && group->second.count(path[i - 1]) != 0 &&
            group->second.count(path[i + 1]) != 0) {
            return true;
        }
    }
    return false;
}

namespace {

bool isFreeConfigurationChannel(std::uint16_t channel, const ChannelStates& channelStates) {
    return channelStates[channel].usage == ChannelUsage::Configuration && isHopFree(channel, channelStates);
}

}  // namespace

PathFindingGraph::PathFindingGraph(std::uint16_t source, std::uint16_t destination, const SwitchState& state,
                                   const Topology& topology) {
    const ChannelStates& channels = state.channelStates;
    bool sourceTouched = false;
    bool destinationTouched = false;
    for (const DirectlyConnectableChannels& pair : topology.connectionList) {
        const std::uint16_t a = pair.first;
        const std::uint16_t b = pair.second;
        const bool aIsEnd = a == source || a == destination;
        const bool bIsEnd = b == source || b == destination;
        // When neither endpoint is a configuration channel, the pair made of the two endpoints
        // matches none of these cases; findPath handles that direct connection before it builds a
        // graph.
        const bool admitted = (aIsEnd && isFreeConfigurationChannel(b, channels)) ||
                              (bIsEnd && isFreeConfigurationChannel(a, channels)) ||
                              (isFreeConfigurationChannel(a, channels) && isFreeConfigurationChannel(b, channels));
        if (!admitted || relaysConflict(a, b, state.connectionStates, topology) ||
            relaysConflict(b, a, state.connectionStates, topology)) {
            continue;
        }
        // With vecS storage, adding an edge grows the vertex set to the larger index plus one, so
        // the graph may have fewer vertices than there are channels.
        boost::add_edge(a, b, std::uint8_t{1}, graph);
        sourceTouched = sourceTouched || a == source || b == source;
        destinationTouched = destinationTouched || a == destination || b == destination;
    }
    hasBothEndpoints = sourceTouched && destinationTouched;
}

PathFinder::PathFinder(const SwitchState& state, const Topology& topology) : state_(state), topology_(topology) {
    const std::uint64_t capacity = state.channelStates.capacity();
    bool fits = true;
    for (const DirectlyConnectableChannels& pair : topology.connectionList) {
        fits = fits && pair.first < capacity && pair.second < capacity;
    }
    for (const auto& [common, group] : topology.muxList) {
        // Testing the last member stands for the whole group, which relies on the group being kept
        // in ascending order. The empty test comes first because rbegin() must not be dereferenced
        // on an empty group.
        fits = fits && common < capacity && (group.empty() || *group.rbegin() < capacity);
    }
    if (!fits) {
        raiseCapacityMismatch();
    }
}

// Bounded by the number of channel records in use, whereas the constructor compares the topology
// with the capacity.
std::uint16_t PathFinder::checked(std::uint32_t channel) const {
    return checkedChannel(channel, state_.channelStates.size());
}

bool PathFinder::bit(std::uint16_t a, std::uint16_t b, ConnectionState mask) const {
    return (state_.connectionStates[a][b] & mask) != 0;
}

// The order decides which status is reported when several apply: a source conflict, for example,
// wins over an existing connection.
PathStatus PathFinder::check(std::uint16_t a, std::uint16_t b) const {
    checked(a);
    checked(b);
    const ChannelStates& channels = state_.channelStates;
    if (channels[a].usage == ChannelUsage::Configuration || channels[b].usage == ChannelUsage::Configuration) {
        return PathStatus::ConfigurationEndpoint;
    }
    if (sourcesConflict(a, b, channels)) {
        return PathStatus::SourceConflict;
    }
    // Reading one cell is enough, because the updater sets these bits for both orders of a pair.
    if (bit(a, b, kNeighbours) || bit(a, b, kPathEndpoints)) {
        return PathStatus::AlreadyConnected;
    }
    if (relaysConflict(a, b, state_.connectionStates, topology_) || relaysConflict(b, a, state_.connectionStates, topology_)) {
        return PathStatus::ResourceInUse;
    }
    return PathStatus::EndpointsPass;
}

PathStatus PathFinder::checkPath(const ChannelPath& path) const {
    if (path.size() < 2) {
        raiseShortPath();
    }
    // Every index is checked before the first lookup, since the helpers below index the records
    // and the matrix directly.
    for (std::uint16_t channel : path) {
        checked(channel);
    }
    const std::uint16_t first = path.front();
    const std::uint16_t last = path.back();
    if (const PathStatus s = check(first, last); s != PathStatus::EndpointsPass) {
        return s;
    }
    if (path.size() == 2) {
        // check has already ruled out mux conflicts for this pair, so only the direct connection
        // remains to be tested.
        return bit(first, last, kDirectlyConnectable) ? PathStatus::PathAvailable : PathStatus::NotDirectlyConnectable;
    }
    if (hasMuxConflictInside(path, topology_)) {
        return PathStatus::ResourceInUse;
    }
    const ChannelStates& channels = state_.channelStates;
    const ConnectionMatrix& matrix = state_.connectionStates;
    // Trails one channel behind hop. For {0, 5, 1} the loop tests the pair 0-5 and hop 5, and the
    // code after it tests 5-1.
    std::uint16_t previous = first;
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const std::uint16_t hop = path[i];
        if (!bit(previous, hop, kDirectlyConnectable)) {
            return PathStatus::NotDirectlyConnectable;
        }
        if (channels[hop].usage != ChannelUsage::Configuration) {
            return PathStatus::HopNotConfiguration;
        }
        if (!isHopFree(hop, channels) || relaysConflict(previous, hop, matrix, topology_) ||
            relaysConflict(hop, previous, matrix, topology_)) {
            return PathStatus::ResourceInUse;
        }
        previous = hop;
    }
    // The last pair is handled outside the loop, because the last channel is an endpoint and must
    // not be held to the hop rules on usage and being free.
    if (!bit(previous, last, kDirectlyConnectable)) {
        return PathStatus::NotDirectlyConnectable;
    }
    if (relaysConflict(previous, last, matrix, topology_) || relaysConflict(last, previous, matrix, topology_)) {
        return PathStatus::ResourceInUse;
    }
    return PathStatus::PathAvailable;
}

PathResult PathFinder::findPath(std::uint16_t a, std::uint16_t b) const {
    const PathStatus s = check(a, b);
    if (s == PathStatus::EndpointsPass) {
        // A direct pair is preferred and needs no search; its relays were already tested in check.
        if (bit(a, b, kDirectlyConnectable)) {
            return {PathStatus::PathAvailable, {a, b}};
        }
        ChannelPath route = runDijkstra(a, b);
        if (route.empty()) {
            return {PathStatus::NoRoute, {}};
        }
        return {PathStatus::PathAvailable, std::move(route)};
    }
    if (s == PathStatus::AlreadyConnected) {
        return {PathStatus::AlreadyConnected, findStoredPath(a, b, state_.paths)};
    }
    return {s, {}};
}

ChannelPath PathFinder::runDijkstra(std::uint16_t a, std::uint16_t b) const {
    checked(a);
    checked(b);
    const PathFindingGraph routing(a, b, state_, topology_);
    // Also protects the array accesses below: both channels have an edge, so both are valid vertex
    // numbers and indices into predecessor.
    if (!routing.hasBothEndpoints) {
        return {};
    }
    using Vertex = PathFindingGraph::Graph::vertex_descriptor;
    const auto& graph = routing.graph;
    const std::size_t vertices = boost::num_vertices(graph);
    std::vector<Vertex> predecessor(vertices);
    // One byte is enough for the distance: 255 stands for unreached, which leaves room for routes
    // of up to 254 hops.
    std::vector<std::uint8_t> distance(vertices);
    // Searched from b, so following predecessors from a walks the route in a-to-b order.
    boost::dijkstra_shortest_paths(graph, static_cast<Vertex>(b),
                                   boost::predecessor_map(predecessor.data())
                                       .distance_map(distance.data())
                                       .weight_map(boost::get(boost::edge_weight, graph))
                                       .distance_inf(std::uint8_t{255})
                                       .distance_zero(std::uint8_t{0}));
    // Dijkstra starts with each vertex as its own predecessor, so a still pointing to itself was
    // never reached. Equal a and b end here too.
    if (predecessor[a] == a) {
        return {};
    }
    ChannelPath route{a};
    // For a route 0, 5, 1 searched from 1, predecessor[0] is 5 and predecessor[5] is 1, so the
    // channels are appended in the order wanted.
    for (Vertex v = a; v != b;) {
        v = predecessor[v];
        route.push_back(static_cast<std::uint16_t>(v));
        if (route.size() > vertices) {
            return {};  // a predecessor cycle cannot arise from Dijkstra; never loop on one
        }
    }
    // Edges were admitted pair by pair, so a conflict between a hop and both its neighbours shows
    // only on the finished route. No second route is tried, and findPath then reports NoRoute.
    if (hasMuxConflictInside(route, topology_)) {
        return {};
    }
    return route;
}

}  // namespace sass
