// Capability tables of the multiplexer models TK11, TK12 and TK13.
#include "ascapsu/capabilities_interface.h"
#include "topology_map_builder.h"
#include "zr9/identity.h"

namespace ascapsu {

// (product id, model name, relay count, word B, features, latching, highest relay group, word C,
//  relay-drive limit, default topology index); (settling us, secondary us, c, d); (bandwidth, voltage)
ASCAPSU_MODEL_RECORDS(TK11, (zr9::kSubsystemIdTK11, "QO PXIe-TK11", 111, 1, {}, 0, 27, 0, 90, 0),
                      (3000, 5000, 114, 362), (1e7, 150.0))
ASCAPSU_MODEL_RECORDS(TK12, (zr9::kSubsystemIdTK12, "QO PXIe-TK12", 79, 1, {}, 0, 19, 0, 79, 0),
                      (3000, 5000, 82, 362), (1e7, 150.0))
ASCAPSU_MODEL_RECORDS(TK13, (zr9::kSubsystemIdTK13, "QO PXIe-TK13", 82, 1, {}, 0, 20, 0, 82, 0),
                      (3000, 5000, 84, 362), (1e7, 150.0))

ASCAPSU_TOPOLOGY(TopologyCaps_TK11_1_WIRE_128X1_MUX, 1, 1, 128, 1)
ASCAPSU_TOPOLOGY(TopologyCaps_TK11_1_WIRE_DUAL_64X1_MUX, 1, 1, 64, 2)
ASCAPSU_TOPOLOGY(TopologyCaps_TK11_1_WIRE_OCTAL_16X1_MUX, 1, 1, 16, 8)
ASCAPSU_TOPOLOGY(TopologyCaps_TK11_1_WIRE_QUAD_32X1_MUX, 1, 1, 32, 4)
ASCAPSU_TOPOLOGY(TopologyCaps_TK11_1_WIRE_SIXTEEN_8X1_MUX, 1, 1, 8, 16)
ASCAPSU_TOPOLOGY(TopologyCaps_TK12_2_WIRE_64X1_MUX, 2, 1, 64, 1)
ASCAPSU_TOPOLOGY(TopologyCaps_TK12_2_WIRE_DUAL_32X1_MUX, 2, 1, 32, 2)
ASCAPSU_TOPOLOGY(TopologyCaps_TK12_2_WIRE_OCTAL_8X1_MUX, 2, 1, 8, 8)
ASCAPSU_TOPOLOGY(TopologyCaps_TK12_2_WIRE_QUAD_16X1_MUX, 2, 1, 16, 4)
ASCAPSU_TOPOLOGY(TopologyCaps_TK12_2_WIRE_SIXTEEN_4X1_MUX, 2, 1, 4, 16)
ASCAPSU_TOPOLOGY(TopologyCaps_TK13_1_WIRE_158X1_MUX, 1, 1, 158, 1)
ASCAPSU_TOPOLOGY(TopologyCaps_TK13_2_WIRE_79X1_MUX, 2, 1, 79, 1)

const TopologyMap& CapabilitiesTK11::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK11_1_WIRE_128X1_MUX>(m, "TK11/1-Wire 128x1 Mux");
    addTopology<TopologyCaps_TK11_1_WIRE_DUAL_64X1_MUX>(m, "TK11/1-Wire Dual 64x1 Mux");
    addTopology<TopologyCaps_TK11_1_WIRE_OCTAL_16X1_MUX>(m, "TK11/1-Wire Octal 16x1 Mux");
    addTopology<TopologyCaps_TK11_1_WIRE_QUAD_32X1_MUX>(m, "TK11/1-Wire Quad 32x1 Mux");
    addTopology<TopologyCaps_TK11_1_WIRE_SIXTEEN_8X1_MUX>(m, "TK11/1-Wire Sixteen 8x1 Mux");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

const TopologyMap& CapabilitiesTK12::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK12_2_WIRE_64X1_MUX>(m, "TK12/2-Wire 64x1 Mux");
    addTopology<TopologyCaps_TK12_2_WIRE_DUAL_32X1_MUX>(m, "TK12/2-Wire Dual 32x1 Mux");
    addTopology<TopologyCaps_TK12_2_WIRE_OCTAL_8X1_MUX>(m, "TK12/2-Wire Octal 8x1 Mux");
    addTopology<TopologyCaps_TK12_2_WIRE_QUAD_16X1_MUX>(m, "TK12/2-Wire Quad 16x1 Mux");
    addTopology<TopologyCaps_TK12_2_WIRE_SIXTEEN_4X1_MUX>(m, "TK12/2-Wire Sixteen 4x1 Mux");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

const TopologyMap& CapabilitiesTK13::getTopologyCaps() const {
  static const TopologyMap& map = *new TopologyMap([] {
    TopologyMap m;
    addTopology<TopologyCaps_TK13_1_WIRE_158X1_MUX>(m, "TK13/1-Wire 158x1 Mux");
    addTopology<TopologyCaps_TK13_2_WIRE_79X1_MUX>(m, "TK13/2-Wire 79x1 Mux");
    return m;
  }());  // lives until exit, for calls still running
  return map;
}

}  // namespace ascapsu
