/*
 * Answers attribute reads for callers that have no session. A typed read fills a fresh registry
 * from the board and switch attribute containers over the bundle's module, then fetches a single
 * value from it. A switch-state text is read by building a switch core straight on the module and
 * asking a container for the text. The question of the current topology is settled first, from the
 * size of the switch-state buffer, because a module without a topology cannot carry a switch core.
 */
#include "qozr9/sessionless_attribute_read.h"

#include "atat/attribute_registry.h"
#include "qoapal/throwing_status.h"
#include "qozr9/attribute_container.h"
#include "qozr9/device_identity.h"
#include "qozr9/error_codes.h"
#include "qozr9/topology_caps_lookup.h"
#include "qozr9/topology_names.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/channel_api_input_processor.h"
#include "sass/raii_switch.h"
#include "sass/sessionless_switch_attributes.h"
#include "sass/switch_attributes.h"
#include "sass/topology_caches.h"

namespace qozr9 {

namespace {
constexpr std::uint32_t kAttributeNotFound = 0xBFFA0012u;
constexpr std::uint32_t kAttributeWrongType = 0xBFFA0015u;
}  // namespace

// No module lock is held around the read: the switch attributes take it themselves (their
// construction reads the channel marks, the channel-mark and debounce reads lock the buffer),
// and a second lock request on one handle is refused by the module.
template <typename T>
void readSessionlessAttribute(SessionlessBundle& bundle, const char* channelName, std::uint32_t attributeId,
                              T& value) {
    // An id that nothing registered is refused with the first code, and a T that differs from the
    // attribute's type with the second: 1250004 is a double, so reading it as uint32_t gives
    // 0xBFFA0015. The registry is declared first and therefore outlives the containers that are
    // given it.
    atat::AttributeRegistry registry(kAttributeNotFound, kAttributeWrongType,
                                     qozr9ErrorCodes::kInternalSoftwareError);
    sass::RAIISwitch& core = bundle.switchCore;
    sass::InitiallyConnectedChannelsGetter initialChannelState(core.topology());
    // This container and the switch one below are not used by name again. They are handed the
    // registry on construction, and as named locals they stay alive until the value has been
    // fetched.
    const AttributeContainer board(*bundle.proxy, topologyCapsOf(bundle.capabilities, core.topologyName()),
                                   bundle.capabilities.getSignalCaps(),
                                   static_cast<std::int32_t>(core.relayIndexMap().names().size()), bundle.serialNumber,
                                   bundle.capabilities.getDeviceCaps().modelName, core.topology(), initialChannelState,
                                   registry);
    sass::SwitchState& state = core.switchState();
    const sass::AttributeContainer switchAttributes(*bundle.proxy, core.topology(), state.connectionStates,
                                                    bundle.capabilities.getTimingCaps().settlingTimeUs,
                                                    state.channelStates, bundle.relayAPI, bundle.driveLimit, false,
                                                    registry);
    const sass::ChannelAPIInputProcessor inputProcessor(&core.topology().channels);
    // Normalising against the topology's channels lets "r3" and "R3" reach the same channel. A
    // null name is accepted for attributes that take no channel.
    const std::string channel = normalizeChannelName(channelName, inputProcessor);
    value = registry.get<T>(attributeId, channel.c_str()).getValue();
}

// The template body is visible in this source file alone, so callers can link just the types
// instantiated here. Another type needs a line here and a matching extern declaration in the
// header.
template void readSessionlessAttribute<std::uint32_t>(SessionlessBundle&, const char*, std::uint32_t,
                                                      std::uint32_t&);
template void readSessionlessAttribute<std::int32_t>(SessionlessBundle&, const char*, std::uint32_t, std::int32_t&);
template void readSessionlessAttribute<double>(SessionlessBundle&, const char*, std::uint32_t, double&);
template void readSessionlessAttribute<bool>(SessionlessBundle&, const char*, std::uint32_t, bool&);
template void readSessionlessAttribute<std::string>(SessionlessBundle&, const char*, std::uint32_t, std::string&);

bool isSwitchStringAttribute(std::uint32_t attributeId) noexcept {
    namespace ids = sass::sessionlessAttributeIds;
    switch (attributeId) {
        case ids::kInitialChannelState:
        case ids::kRelayPositions:
        case ids::kCurrentTopology:
        case ids::kChannelIds:
        case ids::kRelayCounts:
        case ids::kSfpOnlyMuxList:
        case ids::kCurrentConnections:
        case ids::kCurrentLazyConnections:
            return true;
        default:
            return false;
    }
}

std::string readSwitchStringAttribute(iInterfaceProxy_switch& module,
                                      const ascapsu::CapabilitiesInterface& capabilities, std::uint32_t attributeId,
                                      const char* channelName) {
    // This id is handled ahead of the switch core, whose construction fails on a module that was
    // never reset. A buffer size of 0 identifies such a module and yields the empty text.
    if (attributeId == sass::sessionlessAttributeIds::kCurrentTopology) {
        // Asking which topology a module holds is fine before any reset: it holds none.
        std::uint32_t size = 0;
        sass::AutoSwitchStateBufferLock lock(module, false);
        {
            qoerr::ThrowingApalStatus sizeStatus;
            size = module.getSwitchStateBufferSize(sizeStatus);
        }
        // The lock is given back before the code below works on the same handle, since the module
        // refuses a second request there.
        lock.release();
        if (size == 0) return {};
    }
    sass::RAIISwitch core(module, capabilities);
    const TopologyNameRange& modelTopologies =
        *processTopologyNameRanges().get(capabilities.getDeviceCaps().productId);
    sass::SessionlessAttributesContainer container(module, core.switchState(), core.topology(), core.relayIndexMap(),
                                                   modelTopologies, sass::processTopologyCache());
    // For 1151010 to 1151012 the channelName argument carries a topology name, while an id such as
    // 1151007 refuses a non-empty name with 0xBFFA0010.
    return container.getAttribute(attributeId, channelName);
}

}  // namespace qozr9
