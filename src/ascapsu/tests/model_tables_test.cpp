/*
 * Compares the capability records of the nine models with a second, hand-written copy of their
 * values. One table holds the device, timing and signal values, the other the topologies; each
 * test walks its table, fetches the model from the process-wide manager by product id and compares
 * field by field. A value changed in a model's source must therefore be changed here too. A failed
 * ASSERT ends the whole test, so the models after it go unchecked in that run.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "ascapsu/capabilities_manager.h"
#include "zr9/identity.h"

namespace {

using ascapsu::CapabilitiesManager;

// The field order differs from the model macros: wordC stands before highestRelayGroup here and
// after it there. TK31 thus reads 1, 1, 53, 12 in this table but 1, 53, 1, 12 in models_tk3.cpp,
// so values can't be pasted across.
struct DeviceRow {
  std::uint16_t productId;
  const char* modelName;
  std::uint32_t relayCount;
  std::uint32_t wordB;
  std::vector<std::uint32_t> features;
  std::uint8_t latching;
  std::uint32_t wordC;
  std::uint8_t highestRelayGroup;
  std::uint32_t relayDriveLimit;
  std::uint32_t settling, secondary, c, d;
  double bandwidth, voltage;
};

const DeviceRow kDevices[] = {
    {zr9::kSubsystemIdTK11, "QO PXIe-TK11", 111, 1, {}, 0, 0, 27, 90, 3000, 5000, 114, 362, 1e7, 150},
    {zr9::kSubsystemIdTK12, "QO PXIe-TK12", 79, 1, {}, 0, 0, 19, 79, 3000, 5000, 82, 362, 1e7, 150},
    {zr9::kSubsystemIdTK13, "QO PXIe-TK13", 82, 1, {}, 0, 0, 20, 82, 3000, 5000, 84, 362, 1e7, 150},
    {zr9::kSubsystemIdTK21, "QO PXIe-TK21", 256, 2, {0, 1}, 0, 0, 63, 90, 3000, 5000, 262, 362, 1e7, 100},
    {zr9::kSubsystemIdTK22, "QO PXIe-TK22", 256, 2, {0, 1}, 0, 0, 63, 90, 3000, 5000, 262, 362, 1e7, 100},
    {zr9::kSubsystemIdTK23, "QO PXIe-TK23", 256, 2, {0, 1}, 0, 0, 63, 90, 3000, 5000, 262, 362, 1e7, 100},
    {zr9::kSubsystemIdTK31, "QO PXIe-TK31", 12, 2, {}, 1, 1, 53, 12, 5000, 6000, 16, 362, 3e9, 60},
    {zr9::kSubsystemIdTK32, "QO PXIe-TK32", 14, 2, {}, 1, 1, 57, 14, 5000, 6000, 16, 362, 3e9, 60},
    {zr9::kSubsystemIdTK33, "QO PXIe-TK33", 15, 2, {}, 1, 1, 57, 15, 5000, 6000, 16, 362, 3e9, 60},
};

TEST(CapabilityTables, DeviceTimingAndSignalRecordsOfEveryModel) {
  for (const auto& row : kDevices) {
    SCOPED_TRACE(row.modelName);
    const auto* caps = CapabilitiesManager::instance().getCapabilities(row.productId);
    ASSERT_NE(caps, nullptr);
    const auto& device = caps->getDeviceCaps();
    EXPECT_EQ(device.productId, row.productId);
    EXPECT_EQ(device.vendorId, zr9::kPciVendorId);
    EXPECT_EQ(device.modelName, row.modelName);
    EXPECT_EQ(device.relayCount, row.relayCount);
    EXPECT_EQ(device.wordA, 1u);
    EXPECT_EQ(device.wordB, row.wordB);
    EXPECT_EQ(device.features, row.features);
    // Only elements 2 and 5 vary by model; TK31 expects {1, 0, 1, 1, 0, 53, 1}. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(device.flags,
              (std::array<std::uint8_t, 7>{1, 0, row.latching, 1, 0, row.highestRelayGroup, 1}));
    EXPECT_EQ(device.latching(), row.latching);
    EXPECT_EQ(device.highestRelayGroup(), row.highestRelayGroup);
    EXPECT_EQ(device.wordC, row.wordC);
    EXPECT_EQ(device.resistanceConstants, (std::array<std::uint32_t, 3>{3071, 919, 30}));
    EXPECT_EQ(device.relayDriveLimit, row.relayDriveLimit);
    EXPECT_EQ(device.defaultTopologyIndex, 0u);

    const auto& timing = caps->getTimingCaps();
    EXPECT_EQ(timing.settlingTimeUs, row.settling);
    EXPECT_EQ(timing.secondaryTimeUs, row.secondary);
    EXPECT_EQ(timing.timingConstantC, row.c);
    EXPECT_EQ(timing.timingConstantD, row.d);

    const auto& signal = caps->getSignalCaps();
    // Exact comparison of doubles works here because the expected values are whole numbers that a
    // double holds exactly.
    EXPECT_EQ(signal.bandwidthHz, row.bandwidth);
    EXPECT_EQ(signal.characteristicImpedance, 50.0);
    // The power and current limits have no column in the table, since the SignalCaps constructor
    // takes just bandwidth and voltage and the rest is common to the models.
    for (const double power : {signal.maxCarryDcPowerW, signal.maxCarryAcPowerW, signal.maxSwitchingDcPowerW,
                               signal.maxSwitchingAcPowerW}) {
      EXPECT_EQ(power, 60.0);
    }
    for (const double current : {signal.maxSwitchingDcCurrentA, signal.maxSwitchingAcCurrentA,
                                 signal.maxCarryDcCurrentA, signal.maxCarryAcCurrentA}) {
      EXPECT_EQ(current, 2.0);
    }
    EXPECT_EQ(signal.maxDcVoltageV, row.voltage);
    EXPECT_EQ(signal.maxAcVoltageV, row.voltage);
  }
}

// Rows and columns describe one bank, so "Dual 64x1" is 64 columns in 2 banks. This gives a check
// for new rows: columns times banks is 128 for each TK11 topology and 64 for each TK12 one.
struct TopologyRow {
  const char* name;
  const char* className;
  std::uint32_t wireMode, rows, columns, banks;
};

struct ModelTopologies {
  std::uint16_t productId;
  std::vector<TopologyRow> topologies;  // in the map's (byte) order; the first is the default
};

// Digits sort before capital letters in byte order, which puts "TK11/1-Wire 128x1 Mux" ahead of
// "TK11/1-Wire Dual 64x1 Mux" and makes it the default.
const ModelTopologies kTopologies[] = {
    {zr9::kSubsystemIdTK11,
     {{"TK11/1-Wire 128x1 Mux", "TopologyCaps_TK11_1_WIRE_128X1_MUX", 1, 1, 128, 1},
      {"TK11/1-Wire Dual 64x1 Mux", "TopologyCaps_TK11_1_WIRE_DUAL_64X1_MUX", 1, 1, 64, 2},
      {"TK11/1-Wire Octal 16x1 Mux", "TopologyCaps_TK11_1_WIRE_OCTAL_16X1_MUX", 1, 1, 16, 8},
      {"TK11/1-Wire Quad 32x1 Mux", "TopologyCaps_TK11_1_WIRE_QUAD_32X1_MUX", 1, 1, 32, 4},
      {"TK11/1-Wire Sixteen 8x1 Mux", "TopologyCaps_TK11_1_WIRE_SIXTEEN_8X1_MUX", 1, 1, 8, 16}}},
    {zr9::kSubsystemIdTK12,
     {{"TK12/2-Wire 64x1 Mux", "TopologyCaps_TK12_2_WIRE_64X1_MUX", 2, 1, 64, 1},
      {"TK12/2-Wire Dual 32x1 Mux", "TopologyCaps_TK12_2_WIRE_DUAL_32X1_MUX", 2, 1, 32, 2},
      {"TK12/2-Wire Octal 8x1 Mux", "TopologyCaps_TK12_2_WIRE_OCTAL_8X1_MUX", 2, 1, 8, 8},
      {"TK12/2-Wire Quad 16x1 Mux", "TopologyCaps_TK12_2_WIRE_QUAD_16X1_MUX", 2, 1, 16, 4},
      {"TK12/2-Wire Sixteen 4x1 Mux", "TopologyCaps_TK12_2_WIRE_SIXTEEN_4X1_MUX", 2, 1, 4, 16}}},
    {zr9::kSubsystemIdTK13,
     {{"TK13/1-Wire 158x1 Mux", "TopologyCaps_TK13_1_WIRE_158X1_MUX", 1, 1, 158, 1},
      {"TK13/2-Wire 79x1 Mux", "TopologyCaps_TK13_2_WIRE_79X1_MUX", 2, 1, 79, 1}}},
    {zr9::kSubsystemIdTK21, {{"TK21/2-Wire 4x64 Matrix", "TopologyCaps_TK21_2_WIRE_4X64_MATRIX", 2, 4, 64, 1}}},
    {zr9::kSubsystemIdTK22, {{"TK22/2-Wire 8x32 Matrix", "TopologyCaps_TK22_2_WIRE_8X32_MATRIX", 2, 8, 32, 1}}},
    {zr9::kSubsystemIdTK23, {{"TK23/2-Wire 16x16 Matrix", "TopologyCaps_TK23_2_WIRE_16X16_MATRIX", 2, 16, 16, 1}}},
    {zr9::kSubsystemIdTK31, {{"TK31/Quad 4x1 Mux", "TopologyCaps_TK31_QUAD_4X1_MUX", 1, 1, 4, 4}}},
    {zr9::kSubsystemIdTK32, {{"TK32/Dual 8x1 Mux", "TopologyCaps_TK32_DUAL_8X1_MUX", 1, 1, 8, 2}}},
    {zr9::kSubsystemIdTK33, {{"TK33/16x1 Mux", "TopologyCaps_TK33_16X1_MUX", 1, 1, 16, 1}}},
};

TEST(CapabilityTables, TopologyMapsInByteOrderWithTheirDefault) {
  for (const auto& model : kTopologies) {
    SCOPED_TRACE(model.topologies.front().name);
    const auto* caps = CapabilitiesManager::instance().getCapabilities(model.productId);
    ASSERT_NE(caps, nullptr);
    const auto& map = caps->getTopologyCaps();
    // The sizes must match before the loop, or advancing entry could run past the end of the map.
    ASSERT_EQ(map.size(), model.topologies.size());
    auto entry = map.begin();
    for (const auto& expected : model.topologies) {
      EXPECT_EQ(entry->first, expected.name);
      const ascapsu::TopologyCaps& shape = *entry->second;
      EXPECT_EQ(shape.wireMode, expected.wireMode);
      EXPECT_EQ(shape.rows, expected.rows);
      EXPECT_EQ(shape.columns, expected.columns);
      EXPECT_EQ(shape.banks, expected.banks);
      // The concrete classes are defined in the model sources and not in a header, so the test can
      // reach them only through their run-time type name. That text depends on the compiler and
      // may carry extra characters, hence a substring search instead of equality.
      EXPECT_NE(std::string(typeid(shape).name()).find(expected.className), std::string::npos)
          << typeid(shape).name();
      ++entry;
    }
    // The default index is 0 for every model, so the default is whichever name sorts first. A new
    // topology whose name sorts earlier would take its place without any change to the index.
    const auto* defaultTopology = caps->defaultTopology();
    ASSERT_NE(defaultTopology, nullptr);
    EXPECT_EQ(defaultTopology->first, model.topologies.front().name);
  }
}

}  // namespace
