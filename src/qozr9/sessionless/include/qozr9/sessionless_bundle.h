// What one sessionless call builds over a module addressed by its device interface path: the
// module opened, its switch-state buffer mapped and the relay and channel interfaces wired as in
// a session. Built per call and released, device handle included, before the call returns.
#pragma once

#include <cstdint>
#include <string>

#include "ascapsu/capabilities_interface.h"
#include "qozr9/interface_proxy_factory.h"
#include "qozr9/zr9_command_assembler.h"
#include "sass/channel_api.h"
#include "sass/drive_limit_filter.h"
#include "sass/raii_switch.h"
#include "sass/relay_action_translator.h"
#include "sass/relay_api.h"

namespace qozr9 {

class SessionlessBundle {
public:
    // 0xBFFA4002 for a path that cannot be opened, 0xBFFA5042 for one that names no present
    // module, 0xBFFA001D for a module never reset to a topology.
    explicit SessionlessBundle(const char* interfacePath);
    // The same over a module that is already open (serialNumber: its "serialNumber" property).
    SessionlessBundle(AutoInterfaceProxyPtr openedModule, const ascapsu::CapabilitiesInterface& capabilities,
                      std::string serialNumber);
    SessionlessBundle(const SessionlessBundle&) = delete;
    SessionlessBundle& operator=(const SessionlessBundle&) = delete;
    ~SessionlessBundle() = default;

    // Re-drives the initial state and the default settling time under the module lock.
    void softReset();

    AutoInterfaceProxyPtr proxy;
    const ascapsu::CapabilitiesInterface& capabilities;
    std::string serialNumber;
    sass::RAIISwitch switchCore;
    sass::RelayActionTranslator translator;
    ZR9CommandAssembler assembler;
    sass::DriveLimitFilter driveLimit;
    sass::RelayAPI relayAPI;
    sass::ChannelAPI channelAPI;
    sass::RelayCountAPI relayCountAPI;
};

}  // namespace qozr9
