// Capability tables of the matrix models TK21, TK22 and TK23.
#include "ascapsu/capabilities_interface.h"
#include "topology_map_builder.h"
#include "zr9/identity.h"

namespace ascapsu {

// Argument order as in models_tk1.cpp.
ASCAPSU_MODEL_RECORDS(TK21, (zr9::kSubsystemIdTK21, "QO PXIe-TK21", 256, 2, {0, 1}, 0, 63, 0, 90, 0),
                      (3000, 5000, 262, 362), (1e7, 100.0))
ASCAPSU_MODEL_RECORDS(TK22, (zr9::kSubsystemIdTK22, "QO PXIe-TK22", 256, 2, {0, 1}, 0, 63, 0, 90, 0),
                      (3000, 5000, 262, 362), (1e7, 100.0))
ASCAPSU_MODEL_RECORDS(TK23, (zr9::kSubsystemIdTK23, "QO PXIe-TK23", 256, 2, {0, 1}, 0, 63, 0, 90, 0),
                      (3000, 5000, 262, 362), (1e7, 100.0))

ASCAPSU_TOPOLOGY(TopologyCaps_TK21_2_WIRE_4X64_MATRIX, 2, 4, 64, 1)
ASCAPSU_TOPOLOGY(TopologyCaps_TK22_2_WIRE_8X32_MATRIX, 2, 8, 32, 1)
ASCAPSU_TOPOLOGY(TopologyCaps_TK23_2_WIRE_16X16_MATRIX, 2, 16, 16, 1)

const TopologyMap& CapabilitiesTK21::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK21_2_WIRE_4X64_MATRIX>(m, "TK21/2-Wire 4x64 Matrix");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

const TopologyMap& CapabilitiesTK22::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK22_2_WIRE_8X32_MATRIX>(m, "TK22/2-Wire 8x32 Matrix");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

const TopologyMap& CapabilitiesTK23::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK23_2_WIRE_16X16_MATRIX>(m, "TK23/2-Wire 16x16 Matrix");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

}  // namespace ascapsu
