// Every installed topology: the block has the size of the layout and can be filled to capacity
// without spilling; routes agree with an independent breadth-first checker; connecting and
// disconnecting routes restores the state.
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>
#include <zr9test/installed_topology_names.h>
#include <zr9test/topology_install.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <random>
#include <set>

#include "sass/path_table.h"
#include "sass/topology_caches.h"
#include "switch_fixture.h"

namespace sass {
namespace {

using testing::SwitchFixture;

using zr9test::installedTopologyNames;

// Installs the topology data once, before the first test of the suite reads it through the
// process-wide caches.
class InstalledTopologies : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installTopologyData(); }

    struct Loaded {
        std::string name;
        // Borrowed from the topology cache; this struct does not free it.
        const Topology* topology;
        std::uint64_t relays;
    };
    static std::vector<Loaded> loadAll() {
        std::vector<Loaded> all;
        for (const std::string& name : installedTopologyNames()) {
            // The relay count is the number of names in the relay information for the same
            // topology.
            all.push_back({name, processTopologyCache().get(name), processRelayInformationCache().get(name)->names().size()});
        }
        return all;
    }
};

TEST_F(InstalledTopologies, BlockHasTheLayoutSizeAndHoldsAFullState) {
    const auto all = loadAll();
    // Pins the number of topologies, so a name missing from the list fails here instead of quietly
    // shrinking the coverage.
    ASSERT_EQ(all.size(), 18u);
    for (const Loaded& t : all) {
        SCOPED_TRACE(t.name);
        const std::uint64_t c = t.topology->channels.size();
        const std::uint64_t x = t.relays;
        const std::uint64_t r = t.topology->connectionList.size();
        // Names of 32 characters or more are replaced by a short label.
        SwitchFixture s(*t.topology, x, t.name.size() < 32 ? t.name.c_str() : "long");
        // Each path row takes 4 + 2c bytes, which gives the last two terms for r rows. With x = 4,
        // c = 12 and r = 8 the sum is 48 + 4 + 108 + 144 + 32 + 192 = 528.
        EXPECT_EQ(s.size(), 48 + x + 9 * c + c * c + 4 * r + 2 * c * r);
        // Every path slot filled with a full row: the last byte of the block is written, no byte after it.
        ChannelPath longest(c);
        // The row counts down from c - 1 to 0, so its last two entries are 1 and 0 whatever the
        // channel count.
        for (std::uint64_t i = 0; i < c; ++i) longest[i] = static_cast<std::uint16_t>(c - 1 - i);
        // The same path is added r times: the call does not refuse duplicates, which makes it a
        // simple way to fill the table.
        for (std::uint64_t k = 0; k < r; ++k) s.updater().addPath(longest);
        EXPECT_EQ(s.bytes()[s.size() - 2], 0);  // last u16 of the last row is channel 0
        // This is the low byte of the entry before the last. A zero could also be memory never
        // written, so it is the 1 that shows the row reached the end of the block.
        EXPECT_EQ(s.bytes()[s.size() - 4], 1);
        EXPECT_TRUE(s.guardIntact());
        EXPECT_EQ(s.state().paths.size(), r);
        // One byte short is refused, not overrun.
        zr9test::expectReport([&] { SwitchState tooShort(s.bytes().data(), s.size() - 1, x, c, r); }, kErrInsufficientCapacity,
                              "errorBufferWrapperInsufficientCapacity");
    }
}

// Independent reference: breadth-first search over the pairs that a route may use.
class BfsChecker {
public:
    // The usable pairs are worked out once, from the connections present now. Build the checker
    // after the state has been set up, as later connections do not change its adjacency lists.
    BfsChecker(const SwitchState& state, const Topology& topology) : state_(state), topology_(topology) {
        const std::size_t n = topology.channels.size();
        adjacency_.resize(n);
        for (const auto& p : topology.connectionList) {
            // Either channel of a pair can be the common of a mux group, so both directions are
            // tested.
            if (muxBlocked(p.first, p.second) || muxBlocked(p.second, p.first)) continue;
            adjacency_[p.first].push_back(p.second);
            adjacency_[p.second].push_back(p.first);
        }
    }

    static constexpr int kUnreached = std::numeric_limits<int>::max();

    // A hop must be a configuration channel that no path runs through yet; a set predecessor means
    // it is taken. Unlike the adjacency lists, this reads the state at the time of the call.
    bool freeHop(std::uint16_t c) const {
        return state_.channelStates[c].usage == ChannelUsage::Configuration &&
               state_.channelStates[c].hopPredecessor == kNoChannel;
    }
    // Hop distances from start; only free configuration channels are passed through.
    std::vector<int> distances(std::uint16_t start, std::uint16_t other) const {
        std::vector<int> d(adjacency_.size(), kUnreached);
        std::deque<std::uint16_t> queue{start};
        d[start] = 0;
        while (!queue.empty()) {
            const std::uint16_t u = queue.front();
            queue.pop_front();
            // Only the start, free hops and the other end are ever queued, so this line stops the
            // search from running on through the other end.
            if (u != start && !freeHop(u)) continue;  // reached, but not a way through
            for (std::uint16_t v : adjacency_[u]) {
                // A channel gets its distance once, on first sight. Breadth-first order makes that
                // the smallest one.
                if (d[v] != kUnreached || (v != other && !freeHop(v))) continue;
                if (u == start && v == other) continue;  // the direct pair is not a routed path
                d[v] = d[u] + 1;
                queue.push_back(v);
            }
        }
        return d;
    }
    // Pairs blocked by a mux were left out of the lists, so this tests more than whether the
    // topology names the pair.
    bool edgeUsable(std::uint16_t u, std::uint16_t v) const {
        return std::find(adjacency_[u].begin(), adjacency_[u].end(), v) != adjacency_[u].end();
    }
    // True when h is the common of a group holding both p and q. With 2 as the common of {0, 1},
    // passing 0, 2, 1 would join two members through their common.
    bool muxShort(std::uint16_t p, std::uint16_t h, std::uint16_t q) const {
        const auto g = topology_.muxList.find(h);
        return g != topology_.muxList.end() && g->second.count(p) && g->second.count(q);
    }
    // Some shortest route from a to b has a hop whose mux group holds both its neighbours.
    bool someShortestRouteShortsAMux(std::uint16_t b, const std::vector<int>& fromA,
                                     const std::vector<int>& fromB) const {
        // A hop lies on a shortest route when its distances from both ends add up to this value.
        // For a route of 3, a hop 1 away from a and 2 away from b qualifies.
        const int shortest = fromA[b];
        for (std::size_t h = 0; h < adjacency_.size(); ++h) {
            // The unreached marks are ruled out before the sum, because adding to the largest int
            // would overflow.
            if (!freeHop(static_cast<std::uint16_t>(h)) || fromA[h] == kUnreached || fromB[h] == kUnreached ||
                fromA[h] + fromB[h] != shortest)
                continue;
            for (std::uint16_t p : adjacency_[h]) {
                // p must be one step nearer to a, and q below one step nearer to b, so that p, h,
                // q is a stretch of a shortest route.
                if (fromA[p] == kUnreached || fromA[p] + 1 != fromA[h]) continue;
                for (std::uint16_t q : adjacency_[h]) {
                    if (q != p && fromB[q] != kUnreached && fromB[q] + 1 == fromB[h] &&
                        muxShort(p, static_cast<std::uint16_t>(h), q))
                        return true;
                }
            }
        }
        return false;
    }

private:
    // Treats a as the common and b as a member. The pair is blocked once a is joined to a member
    // of the group, b included: with 0 the common of {1, 2} and joined to 1, the pair (0, 2) is
    // out.
    bool muxBlocked(std::uint16_t a, std::uint16_t b) const {
        const auto g = topology_.muxList.find(a);
        if (g == topology_.muxList.end() || !g->second.count(b)) return false;
        for (std::uint16_t m : g->second) {
            if (state_.connectionStates[a][m] & kNeighbours) return true;
        }
        return false;
    }

    // Both are held by reference, so the state and the topology must outlive the checker.
    const SwitchState& state_;
    const Topology& topology_;
    std::vector<std::vector<std::uint16_t>> adjacency_;
};

// Totals across topologies, used at the end to show that both outcomes really occurred.
struct PairCheck {
    int routed = 0;
    int noRoute = 0;
};

void checkPair(SwitchFixture& s, const Topology& topology, const BfsChecker& bfs, std::uint16_t a, std::uint16_t b,
               PairCheck& tally) {
    const PathStatus endpoints = s.finder().check(a, b);
    const PathResult result = s.finder().findPath(a, b);
    // When the endpoint rules already refuse the pair, the finder must hand back that same status
    // without searching.
    if (endpoints != PathStatus::EndpointsPass) {
        EXPECT_EQ(result.status, endpoints);
        return;
    }
    // A direct pair must come back as the two channels in the order asked, so the reference search
    // is not needed.
    const bool direct = topology.connectionList.count(DirectlyConnectableChannels(a, b)) != 0;
    if (direct) {
        EXPECT_EQ(result.status, PathStatus::PathAvailable);
        EXPECT_EQ(result.path, (ChannelPath{a, b}));
        return;
    }
    const auto fromA = bfs.distances(a, b);
    if (fromA[b] == BfsChecker::kUnreached) {
        EXPECT_EQ(result.status, PathStatus::NoRoute) << a << " -> " << b << " found " << ::testing::PrintToString(result.path);
        ++tally.noRoute;
        return;
    }
    if (result.status == PathStatus::NoRoute) {
        // The reference search does not model a mux conflict inside a route, while the finder may
        // drop a route because of one. That is the one disagreement accepted, and only if a
        // shortest route really has such a hop.
        const auto fromB = bfs.distances(b, a);
        EXPECT_TRUE(bfs.someShortestRouteShortsAMux(b, fromA, fromB))
            << a << " -> " << b << " has a route of " << fromA[b] << " hops but none was found";
        ++tally.noRoute;
        return;
    }
    ASSERT_EQ(result.status, PathStatus::PathAvailable);
    const ChannelPath& route = result.path;
    // A distance counts steps and a path counts channels, so a distance of 2 means three channels.
    // A failed assert leaves the function before the route is walked.
    ASSERT_EQ(route.size(), static_cast<std::size_t>(fromA[b]) + 1) << "not a shortest route";
    EXPECT_EQ(route.front(), a);
    EXPECT_EQ(route.back(), b);
    std::set<std::uint16_t> seen(route.begin(), route.end());
    EXPECT_EQ(seen.size(), route.size()) << "route repeats a channel";
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        EXPECT_TRUE(bfs.edgeUsable(route[i], route[i + 1])) << route[i] << "-" << route[i + 1];
        // The first channel is an end and not a hop; the loop bound keeps the last one out in the
        // same way.
        if (i > 0) {
            EXPECT_TRUE(bfs.freeHop(route[i]));
            EXPECT_FALSE(bfs.muxShort(route[i - 1], route[i], route[i + 1]));
        }
    }
    // The route found must also pass when it is spelled out, which ties the search and the path
    // check together.
    EXPECT_EQ(s.finder().checkPath(route), PathStatus::PathAvailable);
    ++tally.routed;
}

// Channel usages and a few connections chosen by seed, then every pair (or a sample of them).
void exerciseTopology(const std::string& name, const Topology& topology, std::uint64_t relays, unsigned seed,
                      int configurationPercent, PairCheck& tally) {
    SCOPED_TRACE(name + " seed " + std::to_string(seed));
    SwitchFixture s(topology, relays);
    const auto c = static_cast<std::uint16_t>(topology.channels.size());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> channel(0, c - 1);
    for (std::uint16_t i = 0; i < c; ++i) {
        // The draw runs from 0 to 99, so 0 percent never picks a channel and 12 percent picks
        // about 12 in 100.
        if (percent(random) < configurationPercent) s.setUsage(i, ChannelUsage::Configuration);
    }
    // The draws may hit the same channel twice or replace a configuration channel, so there can be
    // fewer than two sources.
    for (int k = 0; k < 2; ++k) s.setUsage(static_cast<std::uint16_t>(channel(random)), ChannelUsage::Source);
    // Taken after the usages and before the first connection, because disconnecting undoes
    // connections and not usages.
    const std::vector<std::uint8_t> initial = s.bytes();

    std::vector<ChannelPath> connected;
    for (int attempt = 0; attempt < c / 3; ++attempt) {
        const auto a = static_cast<std::uint16_t>(channel(random));
        const auto b = static_cast<std::uint16_t>(channel(random));
        if (a == b) continue;
        const PathResult r = s.finder().findPath(a, b);
        // Only new paths are connected. A pair that is already connected would otherwise be stored
        // a second time.
        if (r.status == PathStatus::PathAvailable) {
            s.connect(r.path);
            connected.push_back(r.path);
        }
    }

    const BfsChecker bfs(s.state(), topology);
    // Checking every ordered pair grows with the square of the channels: 100 channels make 9900
    // pairs. Larger topologies get 4000 random draws instead.
    if (c <= 100) {
        for (std::uint16_t a = 0; a < c; ++a)
            for (std::uint16_t b = 0; b < c; ++b)
                if (a != b) checkPair(s, topology, bfs, a, b, tally);
    } else {
        for (int k = 0; k < 4000; ++k) {
            const auto a = static_cast<std::uint16_t>(channel(random));
            const auto b = static_cast<std::uint16_t>(channel(random));
            if (a != b) checkPair(s, topology, bfs, a, b, tally);
        }
    }

    // Every stored path is found again by its endpoints, and undoing all restores the state.
    for (const ChannelPath& path : connected) {
        // The ends are passed in reverse, yet the path must come back in the direction in which it
        // was connected.
        EXPECT_EQ(findStoredPath(path.back(), path.front(), s.state().paths), path);
    }
    // Removal in random order shows that undoing a path does not depend on when it was connected.
    std::shuffle(connected.begin(), connected.end(), random);
    for (const ChannelPath& path : connected) s.disconnect(path);
    const SwitchStateLayout layout = SwitchStateLayout::of(relays, c, topology.connectionList.size());
    EXPECT_TRUE(std::equal(initial.begin(), initial.begin() + static_cast<std::ptrdiff_t>(layout.paths + 4), s.bytes().begin()))
        << "disconnecting every path did not restore the channel records and matrix";
    EXPECT_TRUE(s.guardIntact());
}

TEST_F(InstalledTopologies, RoutesAgreeWithABreadthFirstChecker) {
    PairCheck tally;
    for (const Loaded& t : loadAll()) {
        // The three runs use 0, 12 and 35 percent configuration channels. With none there are no
        // hops, so only direct pairs can be joined.
        exerciseTopology(t.name, *t.topology, t.relays, 1, 0, tally);
        exerciseTopology(t.name, *t.topology, t.relays, 2, 12, tally);
        exerciseTopology(t.name, *t.topology, t.relays, 3, 35, tally);
    }
    // The scenarios must actually produce routed paths and refusals, or the comparison proves little.
    EXPECT_GT(tally.routed, 300);
    EXPECT_GT(tally.noRoute, 1000);
}

}  // namespace
}  // namespace sass
