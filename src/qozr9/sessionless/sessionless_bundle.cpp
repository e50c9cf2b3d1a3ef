/*
 * Assembles the relay, channel and relay-count interfaces over one opened module. The path
 * constructor opens the module, looks up its capabilities and serial number and delegates to the
 * other constructor, which builds the switch core and wires the rest to it. The relay and channel
 * interfaces share that core's state, the translator, the assembler and the drive limit filter.
 */
#include "qozr9/sessionless_bundle.h"

#include "qozr9/device_identity.h"
#include "sass/command_combiner.h"
#include "sass/soft_reset.h"

namespace qozr9 {

// Braces keep the order: the module is opened before its identity is read.
SessionlessBundle::SessionlessBundle(const char* interfacePath)
    : SessionlessBundle{InterfaceProxyFactory::create(interfacePath), capabilitiesOfDevice(interfacePath),
                        qozr9::serialNumber(interfacePath)} {}

// Members are initialised in the order the class declares them, whatever the order of this list,
// and later ones use earlier ones. Moving a declaration could hand an unbuilt member to an
// interface.
SessionlessBundle::SessionlessBundle(AutoInterfaceProxyPtr openedModule,
                                     const ascapsu::CapabilitiesInterface& capabilitiesIn, std::string serial)
    : proxy(std::move(openedModule)),
      capabilities(capabilitiesIn),
      serialNumber(std::move(serial)),
      switchCore(*proxy, capabilities),
      translator(capabilities.getDeviceCaps().latching() != 0, capabilities.getTimingCaps().settlingTimeUs),
      assembler(switchCore.relayIndexMap()),
      driveLimit(switchCore.switchState().relayStates, capabilities.getDeviceCaps().relayDriveLimit),
      relayAPI(*proxy, switchCore.relayIndexMap(), switchCore.topology().initialCloseRelays,
               switchCore.switchState().relayStates, translator, sass::nullCommandCombiner(), assembler, driveLimit),
      channelAPI(*proxy, switchCore.topology(), switchCore.switchState(), translator, sass::nullCommandCombiner(),
                 assembler, driveLimit),
      relayCountAPI(*proxy, switchCore.relayIndexMap()) {}

void SessionlessBundle::softReset() {
    sessionlessSoftReset(*proxy, capabilities.getTimingCaps().settlingTimeUs, channelAPI,
                         switchCore.switchState().channelStates);
}

}  // namespace qozr9
