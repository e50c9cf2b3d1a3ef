// The attribute reads of the sessionless interface: typed reads through a registry built for the
// one call over a bundle, and the switch-state string attributes (JSON texts about the module's
// relays, channels and connections) read straight from its switch core.
#pragma once

#include <cstdint>
#include <string>

#include "ascapsu/capabilities_interface.h"
#include "qozr9/sessionless_bundle.h"
#include "qozr9_driver_codegen/interfaces.h"

namespace qozr9 {

// Reads the attribute (id, channel) of the session's attribute set wired to the bundle: the
// board attributes and the switch attributes, as a session of a real module has them. Each
// attribute that reads the switch state takes the module lock itself.
template <typename T>
void readSessionlessAttribute(SessionlessBundle& bundle, const char* channelName, std::uint32_t attributeId,
                              T& value);

// 1151001, 1151004, 1151005, 1151007, 1151008 and 1151010 to 1151012.
bool isSwitchStringAttribute(std::uint32_t attributeId) noexcept;

// One of those ids over an open module: 1151005 of a module that was never reset to a topology is
// the empty text; the others fail with 0xBFFA001D on such a module.
std::string readSwitchStringAttribute(iInterfaceProxy_switch& module,
                                      const ascapsu::CapabilitiesInterface& capabilities, std::uint32_t attributeId,
                                      const char* channelName);

extern template void readSessionlessAttribute<std::uint32_t>(SessionlessBundle&, const char*, std::uint32_t,
                                                             std::uint32_t&);
extern template void readSessionlessAttribute<std::int32_t>(SessionlessBundle&, const char*, std::uint32_t,
                                                            std::int32_t&);
extern template void readSessionlessAttribute<double>(SessionlessBundle&, const char*, std::uint32_t, double&);
extern template void readSessionlessAttribute<bool>(SessionlessBundle&, const char*, std::uint32_t, bool&);
extern template void readSessionlessAttribute<std::string>(SessionlessBundle&, const char*, std::uint32_t,
                                                           std::string&);

}  // namespace qozr9
