// The switch attributes that every plug-in session registers with its engine session, their engine
// callbacks (each forwards the access by id to qozr9 through the session's core wrapper), and the
// channel table built from qozr9's channel names.
#pragma once

#include <cstdint>
#include <string>

#include "hxivi/IviWrapperInterface.h"
#include "qoswitchzr9/Qozr9SessionedWrapperInterface.h"

namespace qoswitchzr9 {

inline constexpr ViAttr kAttrIsSourceChannel = 1250001;
inline constexpr ViAttr kAttrIsConfigurationChannel = 1250003;
inline constexpr ViAttr kAttrIsDebounced = 1250002;
inline constexpr ViAttr kAttrInfinitePowerBudget = 1200247;
inline constexpr ViAttr kAttrSettlingTime = 1250004;
inline constexpr ViAttr kAttrTemperature = 1150019;
inline constexpr ViAttr kAttrBandwidth = 1250005;
inline constexpr ViAttr kAttrMaxDcVoltage = 1250006;
inline constexpr ViAttr kAttrMaxAcVoltage = 1250007;
inline constexpr ViAttr kAttrMaxSwitchingAcCurrent = 1250009;
inline constexpr ViAttr kAttrMaxSwitchingDcCurrent = 1250008;
inline constexpr ViAttr kAttrMaxCarryAcCurrent = 1250011;
inline constexpr ViAttr kAttrMaxCarryDcCurrent = 1250010;
inline constexpr ViAttr kAttrMaxSwitchingAcPower = 1250013;
inline constexpr ViAttr kAttrMaxSwitchingDcPower = 1250012;
inline constexpr ViAttr kAttrMaxCarryAcPower = 1250015;
inline constexpr ViAttr kAttrMaxCarryDcPower = 1250014;
inline constexpr ViAttr kAttrCharacteristicImpedance = 1250016;
inline constexpr ViAttr kAttrNumOfRows = 1250018;
inline constexpr ViAttr kAttrNumOfColumns = 1250019;
inline constexpr ViAttr kAttrNumberOfRelays = 1150014;
inline constexpr ViAttr kAttrWireMode = 1250017;
inline constexpr ViAttr kAttrSerialNumber = 1150015;

// Engine attributes the plug-in reads or serves beyond its own.
inline constexpr ViAttr kAttrSimulate = 1050005;
inline constexpr ViAttr kAttrDriverRevision = 1050551;
inline constexpr ViAttr kAttrChannelCount = 1050203;

// 1250004 to 1250017: attributes of the whole device, which reach qozr9 without a channel.
constexpr bool isDeviceLevelAttribute(ViAttr id) noexcept { return id >= 1250004 && id <= 1250017; }

// Engine callbacks of the switch attributes (engine callback shape; status code returned).
ViStatus readViBooleanCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViBoolean* value);
ViStatus writeViBooleanCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViBoolean value);
ViStatus readViReal64Callback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViReal64* value);
ViStatus writeViReal64Callback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViReal64 value);
ViStatus readViInt32Callback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViInt32* value);
ViStatus writeViInt32Callback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViInt32 value);
ViStatus readViStringCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id,
                              const ViConstString* value);
ViStatus writeViStringCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViConstString value);

// Engine callbacks of the session on the engine's own attributes.
ViStatus readSimulateCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViBoolean* value);
ViStatus writeSimulateCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id, ViBoolean value);
ViStatus readDriverRevisionCallback(ViSession vi, ViSession io, ViConstString channel, ViAttr id,
                                    const ViConstString* value);

// The name of channel index (1-based): size asked first, then read into a buffer of that size.
std::string getChannelNameByIndex(Qozr9SessionedWrapperInterface& core, uint64_t index);
// The engine's channel table: qozr9's channel count (1050203) and names 1..n joined by ",".
void buildChannelTable(hxivi::IviWrapperInterface& engine, Qozr9SessionedWrapperInterface& core);

}  // namespace qoswitchzr9
