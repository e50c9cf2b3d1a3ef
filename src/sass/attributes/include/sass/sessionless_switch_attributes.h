// String attributes read without a session: JSON texts about a module's relays, channels and
// connections, and the topology name in its switch-state buffer. Built per call over the parts
// of the module's switch core.
#pragma once

#include <cstdint>
#include <string>

#include "atat/comparison.h"
#include "atat/getter.h"
#include "atat/string_range.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "sass/relay_index_map.h"
#include "sass/switch_state.h"
#include "sass/topology.h"
#include "sass/topology_factory.h"

namespace sass {

namespace sessionlessAttributeIds {
inline constexpr std::uint32_t kInitialChannelState = 1151001;
inline constexpr std::uint32_t kRelayPositions = 1151004;
inline constexpr std::uint32_t kCurrentTopology = 1151005;
inline constexpr std::uint32_t kChannelIds = 1151007;
inline constexpr std::uint32_t kRelayCounts = 1151008;
inline constexpr std::uint32_t kSfpOnlyMuxList = 1151010;
inline constexpr std::uint32_t kCurrentConnections = 1151011;
inline constexpr std::uint32_t kCurrentLazyConnections = 1151012;
}  // namespace sessionlessAttributeIds

inline constexpr std::uint32_t kErrInvalidAttribute = 0xBFFA000Cu;

using TopologyNameRange = atat::StringRange<atat::CaseInsensitiveComparison>;

// The topology's initially connected pairs as "a->b,c->d" (lower channel index first).
std::string initiallyConnectedChannelsText(const Topology& topology);

// The value of the session's device attribute 1151001.
class InitiallyConnectedChannelsGetter final : public atat::Getter<std::string> {
public:
    explicit InitiallyConnectedChannelsGetter(const Topology& topology) noexcept : topology_(topology) {}
    void notify(iattr::AttributeInterface<std::string>&) override {}
    void get(iattr::AttributeInterface<std::string>& attribute) override;

private:
    const Topology& topology_;
};

class TopologyAttributesGetter {
public:
    TopologyAttributesGetter(const Topology& topology, const RelayIndexMap& relays, const TopologyNameRange& modelTopologies,
                             TopologyCache& topologyCache) noexcept
        : topology_(topology), relays_(relays), modelTopologies_(modelTopologies), topologyCache_(topologyCache) {}
    // 1151007 and 1151010; 1151001 gives the module's initially connected channels.
    std::string get(std::uint32_t attributeId, const char* channelName);

private:
    const Topology& topology_;
    const RelayIndexMap& relays_;
    const TopologyNameRange& modelTopologies_;
    TopologyCache& topologyCache_;
};

class RelayCountAttributeGetter {
public:
    RelayCountAttributeGetter(qozr9::iInterfaceProxy_switch& proxy, const RelayIndexMap& relays) noexcept
        : proxy_(proxy), relays_(relays) {}
    std::string get();

private:
    qozr9::iInterfaceProxy_switch& proxy_;
    const RelayIndexMap& relays_;
};

class SwitchStateAttributesGetter {
public:
    SwitchStateAttributesGetter(qozr9::iInterfaceProxy_switch& proxy, SwitchState& state, const Topology& topology,
                                const RelayIndexMap& relays) noexcept
        : proxy_(proxy), state_(state), topology_(topology), relays_(relays) {}
    // 1151004, 1151005, 1151011 and 1151012, each under the switch-state lock.
    std::string get(std::uint32_t attributeId, const char* topologyName);

private:
    std::string relayPositions();
    std::string connections(std::uint32_t attributeId, const char* topologyName);

    qozr9::iInterfaceProxy_switch& proxy_;
    SwitchState& state_;
    const Topology& topology_;
    const RelayIndexMap& relays_;
};

class SessionlessAttributesContainer {
public:
    // Everything is borrowed for the one call.
    SessionlessAttributesContainer(qozr9::iInterfaceProxy_switch& proxy, SwitchState& state, const Topology& topology,
                                   const RelayIndexMap& relays, const TopologyNameRange& modelTopologies,
                                   TopologyCache& topologyCache) noexcept
        : topologyGetter_(topology, relays, modelTopologies, topologyCache),
          relayCountGetter_(proxy, relays),
          switchStateGetter_(proxy, state, topology, relays) {}

    // Dispatch by id; 0xBFFA000C for an id of no switch attribute.
    std::string getAttribute(std::uint32_t attributeId, const char* channelName);

private:
    TopologyAttributesGetter topologyGetter_;
    RelayCountAttributeGetter relayCountGetter_;
    SwitchStateAttributesGetter switchStateGetter_;
};

}  // namespace sass
