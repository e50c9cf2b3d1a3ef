/*
 * Finds the capability record of a topology by name and returns a reference to it, reporting an
 * internal software error when there is none.
 */
#include "qozr9/topology_caps_lookup.h"

#include "qoerr/exception.h"
#include "qozr9/error_codes.h"

namespace qozr9 {

const ascapsu::TopologyCaps& topologyCapsOf(const ascapsu::CapabilitiesInterface& capabilities,
                                            const std::string& topologyName) {
    const ascapsu::TopologyMap& topologies = capabilities.getTopologyCaps();
    const auto found = topologies.find(topologyName);
    // A name that is listed but holds a null record counts as missing too, so both cases end in
    // the same error.
    if (found == topologies.end() || !found->second) {
        qoerr::ErrorReport(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kInternalSoftwareError),
                           qozr9ErrorCodes::kInternalSoftwareErrorConstant)
            .comment("The module's topology has no capability record: " + topologyName)
            .raise();
    }
    return *found->second;
}

}  // namespace qozr9
