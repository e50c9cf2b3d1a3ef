/*
 * Checks the attributes that are read by id and a string argument, comparing the answers with
 * exact JSON text or with the fields of an error report. The shared fixture builds the container
 * over a simulated session, and two derived fixtures choose the topology. Tests that need a
 * certain state operate relays or channels through the session first and then read through the
 * container, so the answers must follow the live state.
 */
#include <gtest/gtest.h>
#include <qoapal/throwing_status.h>
#include <sass/sessionless_switch_attributes.h>
#include <zr9/identity.h>

#include <string>

#include "simulated_session.h"
#include "zr9_report.h"

namespace {

using zr9report::code;
using zr9report::raised;
namespace ids = sass::sessionlessAttributeIds;

class SessionlessAttributes : public ::testing::Test {
protected:
    SessionlessAttributes(const char* topology, std::uint16_t productId)
        : s(topology, productId),
          modelTopologies(0xBFFA400Du, topologyNames(s.caps)),
          container(*s.proxy, *s.state, s.topology, s.relays, modelTopologies, sass::processTopologyCache()) {}

    // Static because it runs in the constructor's initializer list, before the fixture is
    // complete; it needs only the capabilities.
    static std::vector<std::string> topologyNames(const ascapsu::CapabilitiesInterface& caps) {
        std::vector<std::string> names;
        for (const auto& entry : caps.getTopologyCaps()) names.push_back(entry.first);
        return names;
    }

    // Members are built in this order: the topology names are read from the session's
    // capabilities, and the container is then given both the session's parts and the range.
    apitest::SimulatedSession s;
    sass::TopologyNameRange modelTopologies;
    sass::SessionlessAttributesContainer container;
};

class LatchingModule : public SessionlessAttributes {
protected:
    LatchingModule() : SessionlessAttributes("TK31/Quad 4x1 Mux", zr9::kSubsystemIdTK31) {}
};

class MatrixModule : public SessionlessAttributes {
protected:
    MatrixModule() : SessionlessAttributes("TK21/2-Wire 4x64 Matrix", zr9::kSubsystemIdTK21) {}
};

TEST_F(LatchingModule, RelayPositionsInRelayOrder) {
    s.relayApi->relayControl("K0", 21);
    const std::string json = container.getAttribute(ids::kRelayPositions, "");
    // A find at position 0 only, so this tests how the text starts without fixing the rest of the
    // relay list.
    EXPECT_EQ(json.rfind(R"({"K0":{"position":"closed"},"K1":{"position":"open"},)", 0), 0u) << json;
    EXPECT_EQ(json.find(' '), std::string::npos);
    // The attribute belongs to the whole module, so naming a channel is refused.
    EXPECT_EQ(raised([&] { container.getAttribute(ids::kRelayPositions, "ch0"); }).code, code(0xBFFA0010u));
}

TEST_F(LatchingModule, LazyConnectionsFollowTheirLazyRelays) {
    // ch0->com0 has no relays of its own: connected while K0 and K1 are released.
    std::string json = container.getAttribute(ids::kCurrentLazyConnections, "tk31/quad 4X1 mux");
    const std::string allFour = R"([[0,16],[4,17],[8,18],[12,19]])";
    EXPECT_EQ(json, R"({"CurrentLazyConnections":{"TopologyMatchesCurrentTopology":true,"Connections":)" + allFour + "}}");
    // Operating K1 removes [0,16], the pair of ch0 and com0, and leaves the other three. Asking
    // under another topology's name lists the same live connections but turns the match flag
    // false.
    s.relayApi->relayControl("K1", 21);
    json = container.getAttribute(ids::kCurrentLazyConnections, "TK31/Dual 8x1 Mux");
    EXPECT_EQ(json, R"({"CurrentLazyConnections":{"TopologyMatchesCurrentTopology":false,"Connections":[[4,17],[8,18],[12,19]]}})");
    const auto report = raised([&] { container.getAttribute(ids::kCurrentLazyConnections, nullptr); });
    EXPECT_EQ(report.code, code(0xBFFA0058u));
    EXPECT_EQ(report.file + ":" + std::to_string(report.line), "SwitchStateAttributesGetter:275");
}

TEST_F(MatrixModule, CurrentConnectionsListThePathTable) {
    s.channels->connect("r0->c5");
    const std::string json = container.getAttribute(ids::kCurrentConnections, "TK21/2-Wire 4x64 Matrix");
    // Pairs hold channel indexes. The four rows take 0 to 3, so c5 is 4 + 5 = 9, just as c63 is 67
    // in the next test.
    EXPECT_EQ(json, R"({"CurrentConnections":{"TopologyMatchesCurrentTopology":true,"Connections":[[0,9]]}})");
    EXPECT_EQ(container.getAttribute(ids::kCurrentTopology, nullptr), "TK21/2-Wire 4x64 Matrix");
}

TEST_F(MatrixModule, ChannelIdsRelayCountsAndUnknownIds) {
    // The local string shares its name with the namespace alias. The later ids:: still finds the
    // alias, because lookup before :: ignores variables.
    const std::string ids = container.getAttribute(ids::kChannelIds, "");
    EXPECT_EQ(ids.rfind(R"({"r0":{"id":0},"r1":{"id":1},)", 0), 0u) << ids;
    EXPECT_NE(ids.find(R"("c63":{"id":67}})"), std::string::npos);
    const std::string counts = container.getAttribute(ids::kRelayCounts, "");
    EXPECT_EQ(counts.rfind(R"({"K0":0,"K1":0,)", 0), 0u) << counts;

    const auto report = raised([&] { container.getAttribute(1151002, ""); });
    EXPECT_EQ(report.code, code(0xBFFA000Cu));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_INVALID_ATTRIBUTE");
    EXPECT_EQ(report.file + ":" + std::to_string(report.line), "SessionlessAttributesContainer:54");
    // The refused id is repeated in the report, so the caller can see which one was unknown.
    EXPECT_EQ(report.items, std::vector<std::string>{"usage:kUsageTypeInvalidValue=1151002"});
}

// Letter case in the name does not matter. A null name and a name from another model are refused
// with different codes, while kInitialChannelState accepts text that is no topology name at all.
TEST_F(MatrixModule, SfpOnlyMuxListNeedsAModelTopologyName) {
    EXPECT_EQ(container.getAttribute(ids::kSfpOnlyMuxList, "tk21/2-wire 4X64 matrix"), "[]");
    const auto nullName = raised([&] { container.getAttribute(ids::kSfpOnlyMuxList, nullptr); });
    EXPECT_EQ(nullName.code, code(0xBFFA0058u));
    EXPECT_EQ(nullName.file + ":" + std::to_string(nullName.line), "TopologyAttributesGetter:93");
    EXPECT_EQ(raised([&] { container.getAttribute(ids::kSfpOnlyMuxList, "TK22/2-Wire 8x32 Matrix"); }).code,
              code(0xBFFA400Du));
    EXPECT_EQ(container.getAttribute(ids::kInitialChannelState, "anything"), "");
}

}  // namespace
