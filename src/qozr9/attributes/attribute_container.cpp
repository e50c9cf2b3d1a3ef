/*
 * Builds one session's attribute objects from capability records and session values, owns them,
 * and lends them to the session's registry. The constructor fills attributes_ first and registers
 * by index afterwards. registered_ counts the leading elements the registry knows, and both the
 * constructor's rollback and the destructor walk it back to zero. Only temperature and initial
 * channel state have a getter; the others are created with a null one.
 */
#include "qozr9/attribute_container.h"

#include <exception>

#include "atat/attribute.h"
#include "atat/range.h"
#include "atat/setter.h"

namespace qozr9 {
namespace {

// One refusing setter per value type T, shared by the attributes of that type in all containers.
// It is never deleted, so no attribute can outlive it, even during static destruction.
template <typename T>
atat::NotSettable<T>& notSettable() {
  static atat::NotSettable<T>& shared = *new atat::NotSettable<T>(kAttributeNotSettable);  // lives until exit
  return shared;
}

}  // namespace

// Appends to attributes_ only; the registry learns of the attribute later, in the constructor's
// loop.
template <typename T>
void AttributeContainer::add(std::uint32_t id, const T& value, atat::Getter<T>* getter, bool dirty) {
  attributes_.push_back(std::make_unique<atat::Attribute<T>>(id, "", dirty, value, &atat::NullRange<T>::instance(),
                                                             getter, &notSettable<T>()));
}

AttributeContainer::AttributeContainer(iInterfaceProxy_qozr9& board, const ascapsu::TopologyCaps& topologyCaps,
                                       const ascapsu::SignalCaps& signalCaps, std::int32_t relayCount,
                                       const std::string& serialNumber, const std::string& modelName,
                                       const sass::Topology& topology, atat::Getter<std::string>& initialChannelState,
                                       atat::AttributeRegistry& registry)
    : temperature_(board), registry_(registry) {
  namespace id = attributeIds;
  add<int>(id::kChannelCount, static_cast<int>(topology.channels.size()));
  add<int>(id::kRows, static_cast<int>(topologyCaps.rows));
  add<int>(id::kColumns, static_cast<int>(topologyCaps.columns));
  add<int>(id::kNumberOfRelays, relayCount);
  add<int>(id::kWireMode, static_cast<int>(topologyCaps.wireMode));
  add<double>(id::kBandwidth, signalCaps.bandwidthHz);
  add<double>(id::kCharacteristicImpedance, signalCaps.characteristicImpedance);
  add<double>(id::kMaxAcVoltage, signalCaps.maxAcVoltageV);
  add<double>(id::kMaxCarryAcCurrent, signalCaps.maxCarryAcCurrentA);
  add<double>(id::kMaxCarryAcPower, signalCaps.maxCarryAcPowerW);
  add<double>(id::kMaxCarryDcCurrent, signalCaps.maxCarryDcCurrentA);
  add<double>(id::kMaxCarryDcPower, signalCaps.maxCarryDcPowerW);
  add<double>(id::kMaxDcVoltage, signalCaps.maxDcVoltageV);
  add<double>(id::kMaxSwitchingAcCurrent, signalCaps.maxSwitchingAcCurrentA);
  add<double>(id::kMaxSwitchingAcPower, signalCaps.maxSwitchingAcPowerW);
  add<double>(id::kMaxSwitchingDcCurrent, signalCaps.maxSwitchingDcCurrentA);
  add<double>(id::kMaxSwitchingDcPower, signalCaps.maxSwitchingDcPowerW);
  // The attribute keeps a pointer to temperature_. That member is declared before attributes_, so
  // it is destroyed after the attributes that point to it.
  add<double>(id::kTemperature, 25.0, &temperature_);
  add<std::string>(id::kSerialNumber, serialNumber);
  add<std::string>(id::kInstrumentModel, modelName);
  add<std::string>(id::kInitialChannelState, std::string(), &initialChannelState, true);

  try {
    // Raised only after add returns: if registering element 5 throws, registered_ is 5 and the
    // rollback removes elements 4 down to 0.
    for (; registered_ < attributes_.size(); ++registered_) registry_.add(*attributes_[registered_]);
  } catch (...) {
    // Leave no pointer to a destroyed attribute in the registry.
    while (registered_ > 0) {
      --registered_;
      try {
        registry_.remove(*attributes_[registered_]);
      } catch (...) {
      }
    }
    // Passes on the registration error, not one from the rollback. The destructor does not run for
    // an unfinished constructor, so the rollback has to happen here.
    throw;
  }
}

AttributeContainer::~AttributeContainer() noexcept(false) {
  // An exception leaving a destructor during stack unwinding ends the program through
  // std::terminate, so removal errors are swallowed in that case.
  const bool unwinding = std::uncaught_exceptions() > 0;
  while (registered_ > 0) {
    --registered_;
    try {
      registry_.remove(*attributes_[registered_]);
    } catch (...) {
      if (!unwinding) throw;
    }
  }
}

}  // namespace qozr9
