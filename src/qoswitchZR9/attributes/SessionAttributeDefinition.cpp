/*
 * Registers the switch attributes with the engine by constructing one member for each, then hooks
 * the session's callbacks into attributes that the engine already has. The read and write
 * callbacks of a member come from its type alias, so the initializers give only id, name, default
 * value and flags. When one registration throws, the members built before it are destroyed and the
 * callback calls at the end are never reached.
 */
#include "qoswitchzr9/SessionAttributeDefinition.h"

namespace qoswitchzr9 {

// Members are built in the order of their declaration in the class, whatever the order written
// here, so a new attribute must go to the same place in both lists. Every member keeps a pointer
// to engine and uses it in its destructor, so engine has to outlive this object.
SessionAttributeDefinition::SessionAttributeDefinition(hxivi::IviWrapperInterface& engine)
    : isSourceChannel_(engine, kAttrIsSourceChannel, "QOSWITCH_ATTR_IS_SOURCE_CHANNEL", VI_FALSE, 0xC4C0),
      isConfigurationChannel_(engine, kAttrIsConfigurationChannel, "QOSWITCH_ATTR_IS_CONFIGURATION_CHANNEL",
                              VI_FALSE, 0xC4C0),
      isDebounced_(engine, kAttrIsDebounced, "QOSWITCH_ATTR_IS_DEBOUNCED", VI_FALSE, 0xC0B0),
      infinitePowerBudget_(engine, kAttrInfinitePowerBudget, "QOSWITCH_ATTR_INFINITE_POWER_BUDGET", VI_FALSE, 0xC0C0),
      settlingTime_(engine, kAttrSettlingTime, "QOSWITCH_ATTR_SETTLING_TIME", 0.0, 0xCC80),
      temperature_(engine, kAttrTemperature, "QOSWITCH_ATTR_TEMPERATURE", 0.0, 0xC0B0),
      bandwidth_(engine, kAttrBandwidth, "QOSWITCH_ATTR_BANDWIDTH", 0.0, 0xC4D0),
      maxDcVoltage_(engine, kAttrMaxDcVoltage, "QOSWITCH_ATTR_MAX_DC_VOLTAGE", 0.0, 0xC4D0),
      maxAcVoltage_(engine, kAttrMaxAcVoltage, "QOSWITCH_ATTR_MAX_AC_VOLTAGE", 0.0, 0xC4D0),
      maxSwitchingAcCurrent_(engine, kAttrMaxSwitchingAcCurrent, "QOSWITCH_ATTR_MAX_SWITCHING_AC_CURRENT", 0.0,
                             0xC4D0),
      maxSwitchingDcCurrent_(engine, kAttrMaxSwitchingDcCurrent, "QOSWITCH_ATTR_MAX_SWITCHING_DC_CURRENT", 0.0,
                             0xC4D0),
      maxCarryAcCurrent_(engine, kAttrMaxCarryAcCurrent, "QOSWITCH_ATTR_MAX_CARRY_AC_CURRENT", 0.0, 0xC4D0),
      maxCarryDcCurrent_(engine, kAttrMaxCarryDcCurrent, "QOSWITCH_ATTR_MAX_CARRY_DC_CURRENT", 0.0, 0xC4D0),
      maxSwitchingAcPower_(engine, kAttrMaxSwitchingAcPower, "QOSWITCH_ATTR_MAX_SWITCHING_AC_POWER", 0.0, 0xC4D0),
      maxSwitchingDcPower_(engine, kAttrMaxSwitchingDcPower, "QOSWITCH_ATTR_MAX_SWITCHING_DC_POWER", 0.0, 0xC4D0),
      maxCarryAcPower_(engine, kAttrMaxCarryAcPower, "QOSWITCH_ATTR_MAX_CARRY_AC_POWER", 0.0, 0xC4D0),
      maxCarryDcPower_(engine, kAttrMaxCarryDcPower, "QOSWITCH_ATTR_MAX_CARRY_DC_POWER", 0.0, 0xC4D0),
      characteristicImpedance_(engine, kAttrCharacteristicImpedance, "QOSWITCH_ATTR_CHARACTERISTIC_IMPEDANCE", 0.0,
                               0xC4D0),
      numOfRows_(engine, kAttrNumOfRows, "QOSWITCH_ATTR_NUM_OF_ROWS", 0, 0xC0D0),
      numOfColumns_(engine, kAttrNumOfColumns, "QOSWITCH_ATTR_NUM_OF_COLUMNS", 0, 0xC0D0),
      numberOfRelays_(engine, kAttrNumberOfRelays, "QOSWITCH_ATTR_NUMBER_OF_RELAYS", 0, 0xC0D0),
      wireMode_(engine, kAttrWireMode, "QOSWITCH_ATTR_WIRE_MODE", 0, 0xC4D0),
      serialNumber_(engine, kAttrSerialNumber, "QOSWITCH_ATTR_SERIAL_NUMBER", nullptr, 0xC0D0) {
    // These ids belong to no member: only callbacks are set, no attribute is added, and the
    // members' destructors do not take the callbacks off again.
    engine.SetAttrWriteCallbackViBoolean(kAttrSimulate, writeSimulateCallback, 0);
    engine.SetAttrReadCallbackViBoolean(kAttrSimulate, readSimulateCallback, 0);
    // Only a read callback is set here; the text is composed at each call of that callback.
    engine.SetAttrReadCallbackViString(kAttrDriverRevision, readDriverRevisionCallback, 0);
}

}  // namespace qoswitchzr9
