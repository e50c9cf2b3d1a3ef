// The 23 switch attributes of a plug-in session, one member per attribute in registration order:
// built in that order (a refusal tears down those already added), removed in reverse order.
#pragma once

#include "hxivi/engine_attribute.h"
#include "hxivi/session/SessionBase.h"
#include "qoswitchzr9/switch_attributes.h"

namespace qoswitchzr9 {

using BooleanAttribute = hxivi::Attribute<ViBoolean, readViBooleanCallback, writeViBooleanCallback>;
using Real64Attribute = hxivi::Attribute<ViReal64, readViReal64Callback, writeViReal64Callback>;
using Int32Attribute = hxivi::Attribute<ViInt32, readViInt32Callback, writeViInt32Callback>;
using StringAttribute = hxivi::Attribute<ViConstString, readViStringCallback, writeViStringCallback>;

// The session-pointer attribute's id and name come with the definition (hxivi::Session needs them).
class SessionAttributeDefinition : public hxivi::SessionPointerDefinition {
public:
    // Adds the attributes, then installs the session's callbacks on the engine's simulate (1050005)
    // and driver-revision (1050551) attributes.
    explicit SessionAttributeDefinition(hxivi::IviWrapperInterface& engine);
    SessionAttributeDefinition(const SessionAttributeDefinition&) = delete;
    SessionAttributeDefinition& operator=(const SessionAttributeDefinition&) = delete;
    virtual ~SessionAttributeDefinition() = default;

private:
    BooleanAttribute isSourceChannel_;
    BooleanAttribute isConfigurationChannel_;
    BooleanAttribute isDebounced_;
    BooleanAttribute infinitePowerBudget_;
    Real64Attribute settlingTime_;
    Real64Attribute temperature_;
    Real64Attribute bandwidth_;
    Real64Attribute maxDcVoltage_;
    Real64Attribute maxAcVoltage_;
    Real64Attribute maxSwitchingAcCurrent_;
    Real64Attribute maxSwitchingDcCurrent_;
    Real64Attribute maxCarryAcCurrent_;
    Real64Attribute maxCarryDcCurrent_;
    Real64Attribute maxSwitchingAcPower_;
    Real64Attribute maxSwitchingDcPower_;
    Real64Attribute maxCarryAcPower_;
    Real64Attribute maxCarryDcPower_;
    Real64Attribute characteristicImpedance_;
    Int32Attribute numOfRows_;
    Int32Attribute numOfColumns_;
    Int32Attribute numberOfRelays_;
    Int32Attribute wireMode_;
    StringAttribute serialNumber_;
};

}  // namespace qoswitchzr9
