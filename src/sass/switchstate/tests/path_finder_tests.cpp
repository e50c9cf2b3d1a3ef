// Route checks and route finding on small hand-made topologies.
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <functional>

#include "switch_fixture.h"

namespace sass {
namespace {

using zr9test::expectReport;
using testing::makeTopology;
using testing::SwitchFixture;

// 0 a, 1 b, 2 h (configuration candidate), 3 c, 4 d, 5 g (second hop), 6 e
std::unique_ptr<Topology> hopTopology() {
    // Channel 3 can be reached from 0 through 2, through 1, or through 5 and 6; which of these
    // counts as a route depends on the usages each test sets. Channel 4 hangs on 2 alone.
    return makeTopology(7, {{0, 1}, {0, 2}, {2, 3}, {2, 4}, {0, 5}, {5, 6}, {6, 3}, {1, 3}});
}

TEST(PathFinder, DirectPairNeedsNoGraph) {
    auto topology = hopTopology();
    SwitchFixture s(*topology, 1);
    // The pair is listed as 0, 1 but asked for as 1, 0, and the path must follow the request.
    const PathResult r = s.finder().findPath(1, 0);
    EXPECT_EQ(r.status, PathStatus::PathAvailable);
    EXPECT_EQ(r.path, (ChannelPath{1, 0}));
    // No configuration channel: no routed path at all.
    EXPECT_EQ(s.finder().findPath(0, 3).status, PathStatus::NoRoute);
    EXPECT_TRUE(s.finder().findPath(0, 3).path.empty());
}

TEST(PathFinder, RoutesThroughFreeConfigurationChannels) {
    auto topology = hopTopology();
    SwitchFixture s(*topology, 1);
    s.setUsage(2, ChannelUsage::Configuration);
    PathResult r = s.finder().findPath(0, 3);
    EXPECT_EQ(r.status, PathStatus::PathAvailable);
    EXPECT_EQ(r.path, (ChannelPath{0, 2, 3}));
    r = s.finder().findPath(3, 0);
    // The same route in the other direction: the result starts at the first channel asked for.
    EXPECT_EQ(r.path, (ChannelPath{3, 2, 0}));
    // Once 2 carries another path it is no longer a free hop.
    EXPECT_EQ(s.finder().findPath(3, 4).path, (ChannelPath{3, 2, 4}));
    s.connect({0, 2, 4});
    EXPECT_EQ(s.finder().findPath(3, 1).status, PathStatus::PathAvailable);  // direct pair, unaffected
    // The only pair of channel 4 is with 2, which now belongs to the path 0, 2, 4, so no way is
    // left.
    EXPECT_EQ(s.finder().findPath(3, 4).status, PathStatus::NoRoute);
}

TEST(PathFinder, PicksTheFewestHops) {
    auto topology = hopTopology();
    SwitchFixture s(*topology, 1);
    // Two routes 0 -> 3: via 5, 6 (two hops) and via 2 (one hop) once 2 is a configuration channel.
    s.setUsage(5, ChannelUsage::Configuration);
    s.setUsage(6, ChannelUsage::Configuration);
    // Channel 2 still has normal usage here and cannot be passed through, so the longer route wins
    // by being the only one.
    EXPECT_EQ(s.finder().findPath(0, 3).path, (ChannelPath{0, 5, 6, 3}));
    s.setUsage(2, ChannelUsage::Configuration);
    EXPECT_EQ(s.finder().findPath(0, 3).path, (ChannelPath{0, 2, 3}));
    // Same topology and state: the same route every time, also from a state set up in another order.
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(s.finder().findPath(0, 3).path, (ChannelPath{0, 2, 3})) << again;
    }
    SwitchFixture other(*topology, 1);
    // The usages are set in the order 2, 6, 5 here against 5, 6, 2 above, while the resulting
    // state is the same.
    for (std::uint16_t channel : {2, 6, 5}) other.setUsage(channel, ChannelUsage::Configuration);
    EXPECT_EQ(other.finder().findPath(0, 3).path, (ChannelPath{0, 2, 3}));
}

TEST(PathFinder, CheckOrderOfEndpointRules) {
    // Channel 0 is the common of the members 1 and 4, which the mux cases below rely on.
    auto topology = makeTopology(6, {{0, 1}, {2, 3}, {0, 4}, {1, 5}}, MuxMap{{0, {1, 4}}});
    SwitchFixture s(*topology, 1);
    // Each case prepares its own new fixture, so the connections of one case cannot affect the
    // next.
    struct Case {
        const char* what;
        std::function<void(SwitchFixture&)> setUp;
        std::uint16_t a, b;
        PathStatus expected;
    };
    const std::vector<Case> cases = {
        {"configuration endpoint first", [](SwitchFixture& f) { f.setUsage(1, ChannelUsage::Configuration); }, 0, 1,
         PathStatus::ConfigurationEndpoint},
        {"configuration second endpoint", [](SwitchFixture& f) { f.setUsage(3, ChannelUsage::Configuration); }, 2, 3,
         PathStatus::ConfigurationEndpoint},
        {"different sources",
         [](SwitchFixture& f) {
             // Channel 3 learns source 2 and channel 1 learns source 5 through their connections,
             // so joining 3 and 1 would bring two sources together.
             f.setUsage(2, ChannelUsage::Source);
             f.setUsage(5, ChannelUsage::Source);
             f.connect({2, 3});
             f.connect({5, 1});
         },
         3, 1, PathStatus::SourceConflict},
        {"one source only passes",
         [](SwitchFixture& f) {
             // Channel 4 has no source, so nothing conflicts. (3, 4) is not a listed pair either,
             // which shows that passing the endpoint rules does not yet mean a route exists.
             f.setUsage(2, ChannelUsage::Source);
             f.connect({2, 3});
         },
         3, 4, PathStatus::EndpointsPass},
        {"already neighbours", [](SwitchFixture& f) { f.connect({2, 3}); }, 3, 2, PathStatus::AlreadyConnected},
        {"mux common joined to another member", [](SwitchFixture& f) { f.connect({0, 4}); }, 0, 1,
         PathStatus::ResourceInUse},
        {"mux conflict seen from the member side", [](SwitchFixture& f) { f.connect({0, 4}); }, 1, 0,
         PathStatus::ResourceInUse},
        {"mux common free", [](SwitchFixture&) {}, 0, 1, PathStatus::EndpointsPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchFixture f(*topology, 1);
        c.setUp(f);
        EXPECT_EQ(f.finder().check(c.a, c.b), c.expected);
        // The two statuses left out need other checks: after a pass the search still has to
        // decide, and an existing connection comes back with its stored path, not an empty one.
        if (c.expected != PathStatus::EndpointsPass && c.expected != PathStatus::AlreadyConnected) {
            EXPECT_EQ(f.finder().findPath(c.a, c.b).status, c.expected);
            EXPECT_TRUE(f.finder().findPath(c.a, c.b).path.empty());
        }
    }
}

TEST(PathFinder, AlreadyConnectedReturnsTheStoredPath) {
    auto topology = hopTopology();
    SwitchFixture s(*topology, 1);
    s.setUsage(2, ChannelUsage::Configuration);
    s.connect({3, 2, 0});
    const PathResult r = s.finder().findPath(0, 3);
    EXPECT_EQ(r.status, PathStatus::AlreadyConnected);
    // The stored row is returned as it was connected, from 3 to 0, although the request ran from 0
    // to 3.
    EXPECT_EQ(r.path, (ChannelPath{3, 2, 0}));
    // Existing connections are recognised by their ends, also when the path is spelled out the
    // other way round.
    EXPECT_EQ(s.finder().checkPath({0, 2, 3}), PathStatus::AlreadyConnected);
}

TEST(PathFinder, SpelledOutPaths) {
    auto topology = makeTopology(8, {{0, 1}, {1, 2}, {0, 3}, {3, 4}, {4, 2}, {0, 5}, {5, 6}, {6, 7}},
                                 MuxMap{{5, {0, 6}}});
    SwitchFixture s(*topology, 1);
    s.setUsage(3, ChannelUsage::Configuration);
    s.setUsage(4, ChannelUsage::Configuration);
    s.setUsage(5, ChannelUsage::Configuration);
    s.setUsage(6, ChannelUsage::Configuration);
    // The rules differ in what they test: 0, 1, 2 uses two listed pairs and fails on its hop,
    // while 0, 3 is a listed pair and fails because 3 is a configuration channel and cannot be an
    // end.
    const std::vector<std::pair<ChannelPath, PathStatus>> cases = {
        {{0, 1}, PathStatus::PathAvailable},
        {{0, 2}, PathStatus::NotDirectlyConnectable},
        {{0, 1, 2}, PathStatus::HopNotConfiguration},   // 1 is a normal channel
        {{0, 4, 2}, PathStatus::NotDirectlyConnectable},  // (0, 4) is not a pair
        {{0, 3, 4, 2}, PathStatus::PathAvailable},
        {{0, 3, 2}, PathStatus::NotDirectlyConnectable},  // last pair (3, 2) missing
        {{0, 5, 6, 7}, PathStatus::ResourceInUse},  // 5 is the common of {0, 6}: mux conflict inside
        {{0, 3}, PathStatus::ConfigurationEndpoint},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(path));
        EXPECT_EQ(s.finder().checkPath(path), expected);
    }
    s.connect({1, 2});
    EXPECT_EQ(s.finder().checkPath({2, 1}), PathStatus::AlreadyConnected);
    // There are eight channels, so 99 must raise an error and not come back as an ordinary status.
    expectReport([&] { (void)s.finder().checkPath({1, 99}); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
}

TEST(PathFinder, HopInUseGivesResourceInUse) {
    auto topology = makeTopology(5, {{0, 2}, {2, 1}, {3, 2}, {2, 4}});
    SwitchFixture s(*topology, 1);
    s.setUsage(2, ChannelUsage::Configuration);
    s.connect({0, 2, 1});
    // All pairs of this path are listed and 2 has the right usage, but it already carries 0, 2, 1.
    // The path check names that reason, while the search can only say that there is no route.
    EXPECT_EQ(s.finder().checkPath({3, 2, 4}), PathStatus::ResourceInUse);
    EXPECT_EQ(s.finder().findPath(3, 4).status, PathStatus::NoRoute);
}

TEST(PathFinder, RouteWithAMuxConflictInsideIsDropped) {
    // 2 is the common of {0, 1}: a route 0 -> 2 -> 1 would short the mux.
    auto topology = makeTopology(3, {{0, 2}, {1, 2}}, MuxMap{{2, {0, 1}}});
    SwitchFixture s(*topology, 1);
    s.setUsage(2, ChannelUsage::Configuration);
    EXPECT_EQ(s.finder().findPath(0, 1).status, PathStatus::NoRoute);
    // The search itself returns an empty path, so the conflict never reaches a caller as a route.
    EXPECT_TRUE(s.finder().runDijkstra(0, 1).empty());
    EXPECT_TRUE(hasMuxConflictInside({0, 2, 1}, *topology));
    // Two channels have no hop between them, so there is nothing inside to conflict.
    EXPECT_FALSE(hasMuxConflictInside({0, 1}, *topology));
}

TEST(PathFinder, GraphAdmitsOnlyPairsThatCanLieOnARoute) {
    auto topology = hopTopology();
    SwitchFixture s(*topology, 1);
    s.setUsage(2, ChannelUsage::Configuration);
    // Of the eight listed pairs two remain. (0, 5), for example, is dropped because 5 has normal
    // usage and is not an end.
    PathFindingGraph graph(0, 3, s.state(), *topology);
    // (0, 2) and (2, 3) are admitted; (2, 4) is not (4 is neither an endpoint nor a configuration channel).
    EXPECT_EQ(boost::num_edges(graph.graph), 2u);
    EXPECT_TRUE(graph.hasBothEndpoints);
    PathFindingGraph other(1, 6, s.state(), *topology);
    // With 2 as the only configuration channel, no pair touching 1 or 6 is admitted, so the ends
    // never enter the graph.
    EXPECT_FALSE(other.hasBothEndpoints);
}

TEST(PathFinder, RefusesATopologyLargerThanTheState) {
    auto small = makeTopology(3, {{0, 1}});
    auto large = makeTopology(5, {{0, 4}});
    SwitchFixture s(*small, 1);
    // The pair (0, 4) lies outside the records of a state with three channels, so the mismatch is
    // reported on construction, before a search could index with it.
    expectReport([&] { PathFinder f(s.state(), *large); }, kErrDataMismatch, "errorBufferWrapperDataMismatch");
}

}  // namespace
}  // namespace sass

namespace sass {
namespace {

TEST(PathFinder, RouteMayNotLeaveABusyMuxCommonThroughAnotherMember) {
    // 0 is the common of {1, 2} and already joined to 1; 2 is a free configuration channel.
    auto topology = testing::makeTopology(4, {{0, 1}, {0, 2}, {2, 3}}, MuxMap{{0, {1, 2}}});
    testing::SwitchFixture s(*topology, 1);
    s.setUsage(2, ChannelUsage::Configuration);
    // While 0 is free the route through 2 exists, which shows that the refusals below come from
    // the new connection.
    EXPECT_EQ(s.finder().findPath(0, 3).path, (ChannelPath{0, 2, 3}));
    s.connect({0, 1});
    // Channel 3 is not in the mux group, so the endpoint rules see no conflict between 0 and 3.
    EXPECT_EQ(s.finder().check(0, 3), PathStatus::EndpointsPass);
    // The first step, 0 to 2, would join a second member to the busy common. That is the only way
    // from 0 to 3, since 1 leads nowhere else.
    EXPECT_EQ(s.finder().findPath(0, 3).status, PathStatus::NoRoute);
    EXPECT_EQ(s.finder().checkPath({0, 2, 3}), PathStatus::ResourceInUse);
}

}  // namespace
}  // namespace sass
