// Capability tables of the latching RF models TK31, TK32 and TK33.
#include "ascapsu/capabilities_interface.h"
#include "topology_map_builder.h"
#include "zr9/identity.h"

namespace ascapsu {

// Argument order as in models_tk1.cpp.
ASCAPSU_MODEL_RECORDS(TK31, (zr9::kSubsystemIdTK31, "QO PXIe-TK31", 12, 2, {}, 1, 53, 1, 12, 0),
                      (5000, 6000, 16, 362), (3e9, 60.0))
ASCAPSU_MODEL_RECORDS(TK32, (zr9::kSubsystemIdTK32, "QO PXIe-TK32", 14, 2, {}, 1, 57, 1, 14, 0),
                      (5000, 6000, 16, 362), (3e9, 60.0))
ASCAPSU_MODEL_RECORDS(TK33, (zr9::kSubsystemIdTK33, "QO PXIe-TK33", 15, 2, {}, 1, 57, 1, 15, 0),
                      (5000, 6000, 16, 362), (3e9, 60.0))

ASCAPSU_TOPOLOGY(TopologyCaps_TK31_QUAD_4X1_MUX, 1, 1, 4, 4)
ASCAPSU_TOPOLOGY(TopologyCaps_TK32_DUAL_8X1_MUX, 1, 1, 8, 2)
ASCAPSU_TOPOLOGY(TopologyCaps_TK33_16X1_MUX, 1, 1, 16, 1)

const TopologyMap& CapabilitiesTK31::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK31_QUAD_4X1_MUX>(m, "TK31/Quad 4x1 Mux");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

const TopologyMap& CapabilitiesTK32::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK32_DUAL_8X1_MUX>(m, "TK32/Dual 8x1 Mux");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

const TopologyMap& CapabilitiesTK33::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK33_16X1_MUX>(m, "TK33/16x1 Mux");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

}  // namespace ascapsu
