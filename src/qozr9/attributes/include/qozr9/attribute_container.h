// The board attributes of one session: counts, topology shape, signal ratings, temperature, serial
// number, model name and initial channel state. Created once per session and registered in its
// attribute registry; every write is refused with 0xBFFA000D.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ascapsu/caps_records.h"
#include "atat/attribute_interfaces.h"
#include "atat/attribute_registry.h"
#include "atat/getter.h"
#include "qozr9/temperature_getter.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "sass/topology.h"

namespace qozr9 {

namespace attributeIds {
inline constexpr std::uint32_t kChannelCount = 1050203;
inline constexpr std::uint32_t kRows = 1250018;
inline constexpr std::uint32_t kColumns = 1250019;
inline constexpr std::uint32_t kNumberOfRelays = 1150014;
inline constexpr std::uint32_t kWireMode = 1250017;
inline constexpr std::uint32_t kBandwidth = 1250005;
inline constexpr std::uint32_t kCharacteristicImpedance = 1250016;
inline constexpr std::uint32_t kMaxAcVoltage = 1250007;
inline constexpr std::uint32_t kMaxCarryAcCurrent = 1250011;
inline constexpr std::uint32_t kMaxCarryAcPower = 1250015;
inline constexpr std::uint32_t kMaxCarryDcCurrent = 1250010;
inline constexpr std::uint32_t kMaxCarryDcPower = 1250014;
inline constexpr std::uint32_t kMaxDcVoltage = 1250006;
inline constexpr std::uint32_t kMaxSwitchingAcCurrent = 1250009;
inline constexpr std::uint32_t kMaxSwitchingAcPower = 1250013;
inline constexpr std::uint32_t kMaxSwitchingDcCurrent = 1250008;
inline constexpr std::uint32_t kMaxSwitchingDcPower = 1250012;
inline constexpr std::uint32_t kTemperature = 1150019;
inline constexpr std::uint32_t kSerialNumber = 1150015;
inline constexpr std::uint32_t kInstrumentModel = 1050512;
inline constexpr std::uint32_t kInitialChannelState = 1151001;
inline constexpr std::uint32_t kHasSlowCommDevice = 1151002;
inline constexpr std::uint32_t kNumberOfBanks = 1151003;
inline constexpr std::uint32_t kTopologyNames = 1151006;
inline constexpr std::uint32_t kSupportsMulticardDevices = 1151013;
}  // namespace attributeIds

inline constexpr std::uint32_t kAttributeNotSettable = 0xBFFA000Du;

class AttributeContainer {
 public:
  // Creates the attributes and registers them in table order; a failed registration throws (and
  // removes what was registered). Everything passed in is borrowed and must outlive the container;
  // initialChannelState is the topology's initially-connected-channels getter.
  AttributeContainer(iInterfaceProxy_qozr9& board, const ascapsu::TopologyCaps& topologyCaps,
                     const ascapsu::SignalCaps& signalCaps, std::int32_t relayCount, const std::string& serialNumber,
                     const std::string& modelName, const sass::Topology& topology,
                     atat::Getter<std::string>& initialChannelState, atat::AttributeRegistry& registry);
  // Removes the attributes in reverse order; a failed removal propagates (unless an exception is
  // already in flight) after the remaining attributes are destroyed without removal.
  virtual ~AttributeContainer() noexcept(false);
  AttributeContainer(const AttributeContainer&) = delete;
  AttributeContainer& operator=(const AttributeContainer&) = delete;

 private:
  template <typename T>
  void add(std::uint32_t id, const T& value, atat::Getter<T>* getter = nullptr, bool dirty = false);

  TemperatureGetter temperature_;
  std::vector<std::unique_ptr<iattr::AttributeBaseInterface>> attributes_;  // table order
  atat::AttributeRegistry& registry_;
  std::size_t registered_ = 0;
};

}  // namespace qozr9
