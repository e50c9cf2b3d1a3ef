// Reset of a module to one of its model's topologies: the only road that allocates and fills a
// module's switch-state buffer. Used by the sessionless reset and by simulated opens.
#pragma once

#include "ascapsu/capabilities_interface.h"
#include "qozr9_driver_codegen/interfaces.h"

namespace qozr9 {

// topologyName in any letter case; a name that is not one of the model's fails with 0xBFFA400D
// before the module is touched. The model's stored spelling is written into the buffer.
void sessionlessResetToTopology(iInterfaceProxy_switch& switchInterface,
                                const ascapsu::CapabilitiesInterface& capabilities, const char* topologyName);

}  // namespace qozr9
