// The capability record of a module's topology, by the name stored in its switch-state buffer.
#pragma once

#include <string>

#include "ascapsu/capabilities_interface.h"

namespace qozr9 {

// 0xBFFA4019 when the model has no record of that name (only the reset to one of the model's
// topologies writes the name, so this means a broken table).
const ascapsu::TopologyCaps& topologyCapsOf(const ascapsu::CapabilitiesInterface& capabilities,
                                            const std::string& topologyName);

}  // namespace qozr9
