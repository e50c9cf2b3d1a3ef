/*
 * Resets a module's switch state to a named topology without a session. The name is first checked
 * against the model's own topologies, then its stored spelling selects the cached relay and
 * topology data, which go to the switch-state initialiser with the device's timing and drive
 * limit. A refused name therefore leaves the module unchanged.
 */
#include "qozr9/sessionless_reset.h"

#include <string>

#include "qoerr/exception.h"
#include "qozr9/topology_names.h"
#include "qozr9/zr9_command_assembler.h"
#include "sass/command_combiner.h"
#include "sass/raii_switch.h"
#include "sass/relay_action_translator.h"
#include "sass/topology_caches.h"

namespace qozr9 {

void sessionlessResetToTopology(iInterfaceProxy_switch& switchInterface,
                                const ascapsu::CapabilitiesInterface& capabilities, const char* topologyName) {
    const ascapsu::DeviceCaps& device = capabilities.getDeviceCaps();
    const std::uint32_t productId = device.productId;
    // Only the model's own names are accepted, in their stored spelling, before the module is touched.
    if (topologyName == nullptr) {
        qoerr::ErrorReport(static_cast<std::int32_t>(kErrNullPointer), "QOZR9_ERR_NULL_POINTER")
            .comment("Null Pointer - variable name: topologyName")
            .raise();
    }
    // The cache lookups below use this result, not the caller's text: "tk21/2-wire 4x64 matrix"
    // becomes "TK21/2-Wire 4x64 Matrix".
    const std::string canonical = processTopologyNameRanges().get(productId)->coerce(topologyName);

    const sass::RelayActionTranslator translator(device.latching() != 0, capabilities.getTimingCaps().settlingTimeUs);
    const sass::RelayIndexMap& relays = *sass::processRelayInformationCache().get(canonical);
    const ZR9CommandAssembler assembler(relays);
    const sass::Topology& topology = *sass::processTopologyCache().get(canonical);
    sass::RAIISwitch::initializeSwitchStateBuffer(switchInterface, topology, canonical, translator,
                                                  sass::nullCommandCombiner(), assembler, relays.names().size(),
                                                  device.relayDriveLimit);
}

}  // namespace qozr9
