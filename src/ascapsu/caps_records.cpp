/*
 * Fills the capability records from the few values that differ between products and adds the
 * constants they share. It also finds a product's default topology by combining the index in its
 * device record with its topology map.
 */
#include <iterator>

#include "ascapsu/capabilities_interface.h"
#include "ascapsu/caps_records.h"
#include "zr9/identity.h"

namespace ascapsu {

// The strings and vectors are taken by value and moved into the record, so a caller's temporary is
// not copied again.
DeviceCaps::DeviceCaps(std::uint16_t productId_, std::string modelName_, std::uint32_t relayCount_,
                       std::uint32_t wordB_, std::vector<std::uint32_t> features_, std::uint8_t latching_,
                       std::uint8_t highestRelayGroup_, std::uint32_t wordC_, std::uint32_t relayDriveLimit_,
                       std::uint32_t defaultTopologyIndex_)
    : productId(productId_),
      vendorId(zr9::kPciVendorId),
      modelName(std::move(modelName_)),
      relayCount(relayCount_),
      wordA(1),
      wordB(wordB_),
      features(std::move(features_)),
      flags{1, 0, latching_, 1, 0, highestRelayGroup_, 1},
      wordC(wordC_),
      resistanceConstants{3071, 919, 30},
      relayDriveLimit(relayDriveLimit_),
      defaultTopologyIndex(defaultTopologyIndex_) {}

// Only bandwidth and voltage vary. The one voltage limit applies to both DC and AC.
SignalCaps::SignalCaps(double bandwidth, double maxVoltage) noexcept
    : bandwidthHz(bandwidth),
      characteristicImpedance(50.0),
      maxCarryDcPowerW(60.0),
      maxCarryAcPowerW(60.0),
      maxSwitchingDcPowerW(60.0),
      maxSwitchingAcPowerW(60.0),
      maxSwitchingDcCurrentA(2.0),
      maxSwitchingAcCurrentA(2.0),
      maxCarryDcCurrentA(2.0),
      maxCarryAcCurrentA(2.0),
      maxDcVoltageV(maxVoltage),
      maxAcVoltageV(maxVoltage) {}

// The index counts entries in the map's iteration order, so adding a topology ahead of the default
// one shifts the result.
const TopologyMap::value_type* CapabilitiesInterface::defaultTopology() const {
  const TopologyMap& topologies = getTopologyCaps();
  const std::uint32_t index = getDeviceCaps().defaultTopologyIndex;
  // Guards the step below, which must not pass the last entry. With three topologies, index 2 is
  // the last valid one and 3 gives null, as does any index on an empty map.
  if (index >= topologies.size()) {
    return nullptr;
  }
  return &*std::next(topologies.begin(), static_cast<std::ptrdiff_t>(index));
}

}  // namespace ascapsu
