// Route checks and route finding over the current switch state and a topology. Direct pairs
// come from the connection list; other routes run through free configuration channels and the
// one with the fewest hops is found by Dijkstra over a graph built for the one request.
#pragma once

#include <cstdint>

#include <boost/graph/adjacency_list.hpp>

#include "sass/path_status.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {

bool isHopFree(std::uint16_t channel, const ChannelStates& channelStates);
bool sourcesConflict(std::uint16_t a, std::uint16_t b, const ChannelStates& channelStates);
// a is the common channel of a mux group that holds b, and a is already joined (as a
// neighbour) to a member of that group.
bool relaysConflict(std::uint16_t a, std::uint16_t b, const ConnectionMatrix& connectionStates, const Topology& topology);
// Some hop is a mux common channel whose group holds both of its neighbours on the path.
bool hasMuxConflictInside(const ChannelPath& path, const Topology& topology);

// Undirected graph of one routing request: vertex k is channel k, every edge weighs one hop.
class PathFindingGraph {
public:
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, std::uint8_t>, boost::no_property,
                                        boost::listS>;

    // Admits the connection-list pairs that can lie on a route from source to destination:
    // an endpoint with a free configuration channel, or two free configuration channels, and
    // no mux conflict between them.
    PathFindingGraph(std::uint16_t source, std::uint16_t destination, const SwitchState& state, const Topology& topology);

    Graph graph;
    bool hasBothEndpoints = false;
};

class PathFinder {
public:
    // Both must outlive the finder. Refuses (0xBFFA501B) a topology whose channels do not fit
    // the state's channel capacity.
    PathFinder(const SwitchState& state, const Topology& topology);
    PathFinder(const PathFinder&) = delete;
    PathFinder& operator=(const PathFinder&) = delete;
    virtual ~PathFinder() = default;

    // May a and b be the endpoints of a new connection: 0, 2, 4, 5 or 6.
    PathStatus check(std::uint16_t a, std::uint16_t b) const;
    // Is a spelled-out path usable: 1, 2, 4, 5, 6, 7 or 8.
    PathStatus checkPath(const ChannelPath& path) const;
    // The route that joins a and b (status 1), the stored path that already does (2), or why not.
    PathResult findPath(std::uint16_t a, std::uint16_t b) const;
    // Fewest-hop route from a to b through free configuration channels, or empty.
    ChannelPath runDijkstra(std::uint16_t a, std::uint16_t b) const;

private:
    std::uint16_t checked(std::uint32_t channel) const;
    bool bit(std::uint16_t a, std::uint16_t b, ConnectionState mask) const;

    const SwitchState& state_;
    const Topology& topology_;
};

}  // namespace sass
