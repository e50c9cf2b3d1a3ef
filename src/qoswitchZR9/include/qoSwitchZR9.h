/* The C interface of libqoswitchZR9, the IVI-style switch driver of the ZR9 relay modules.
 *
 * Every function returns an IVI status: 0 success, a negative error or a positive warning. A failure
 * is also stored in the engine's error information of the session (or, when the session cannot be
 * locked, of no session), where qoSwitchZR9_GetError finds its code and translated text. String
 * outputs follow the IVI size protocol: a function that takes a buffer size returns the size needed
 * when the text does not fit, and 0 otherwise. */
#ifndef QOSWITCHZR9_H
#define QOSWITCHZR9_H

#include "ivi.h"

#if defined(QOSWITCHZR9_BUILDING)
#define QOSWITCHZR9_EXPORT __attribute__((visibility("default")))
#else
#define QOSWITCHZR9_EXPORT
#endif

/* Switch attributes of a session (IviSwitch class attributes and the driver's own). */
#define QOSWITCH_ATTR_IS_SOURCE_CHANNEL 1250001
#define QOSWITCH_ATTR_IS_DEBOUNCED 1250002
#define QOSWITCH_ATTR_IS_CONFIGURATION_CHANNEL 1250003
#define QOSWITCH_ATTR_SETTLING_TIME 1250004
#define QOSWITCH_ATTR_BANDWIDTH 1250005
#define QOSWITCH_ATTR_MAX_DC_VOLTAGE 1250006
#define QOSWITCH_ATTR_MAX_AC_VOLTAGE 1250007
#define QOSWITCH_ATTR_MAX_SWITCHING_DC_CURRENT 1250008
#define QOSWITCH_ATTR_MAX_SWITCHING_AC_CURRENT 1250009
#define QOSWITCH_ATTR_MAX_CARRY_DC_CURRENT 1250010
#define QOSWITCH_ATTR_MAX_CARRY_AC_CURRENT 1250011
#define QOSWITCH_ATTR_MAX_SWITCHING_DC_POWER 1250012
#define QOSWITCH_ATTR_MAX_SWITCHING_AC_POWER 1250013
#define QOSWITCH_ATTR_MAX_CARRY_DC_POWER 1250014
#define QOSWITCH_ATTR_MAX_CARRY_AC_POWER 1250015
#define QOSWITCH_ATTR_CHARACTERISTIC_IMPEDANCE 1250016
#define QOSWITCH_ATTR_WIRE_MODE 1250017
#define QOSWITCH_ATTR_NUM_OF_ROWS 1250018
#define QOSWITCH_ATTR_NUM_OF_COLUMNS 1250019
#define QOSWITCH_ATTR_NUMBER_OF_RELAYS 1150014
#define QOSWITCH_ATTR_SERIAL_NUMBER 1150015
#define QOSWITCH_ATTR_TEMPERATURE 1150019
#define QOSWITCH_ATTR_INFINITE_POWER_BUDGET 1200247

/* Relay actions of qoSwitchZR9_RelayControl. */
#define QOSWITCHZR9_VAL_OPEN_RELAY 20
#define QOSWITCHZR9_VAL_CLOSE_RELAY 21

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opening and closing sessions ----
 * resourceName is the name the configuration gave the module (or an engine logical name), in the
 * 8-bit encoding of the call's language; an empty name opens a simulated module when the option
 * string says "Simulate=True". idQuery is not used. A module that a live session of another process
 * holds refuses the open; an older session of the same module in this process is closed first,
 * through the close function (qoSwitchZR9_close unless replaced). */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_init(ViRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                                             ViSession* vi);
/* optionString: IVI options; its DriverSetup value takes "Topology:<name>", "ResourceType:<text>" and
 * "Language:en|fr|de|jp|ko|ch" (the language of the session's error texts), separated by ";". */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InitWithOptions(ViRsrc resourceName, ViBoolean idQuery,
                                                        ViBoolean resetDevice, ViConstString optionString,
                                                        ViSession* newVi);
/* The same function as qoSwitchZR9_InitWithOptions. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InitWithOptionsForQOSE(ViRsrc resourceName, ViBoolean idQuery,
                                                               ViBoolean resetDevice, ViConstString optionString,
                                                               ViSession* newVi);
/* topology: a topology name; null or "" opens on the configured topology. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InitWithTopology(ViRsrc resourceName, ViConstString topology,
                                                         ViBoolean simulate, ViBoolean resetDevice, ViSession* vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_close(ViSession vi);
/* For a host driver that created the engine session vi itself: attaches the switch session to it,
 * and detaches it again (the host disposes vi). */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_IviInit(ViRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                                                ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_IviClose(ViSession vi);
/* Replaces the function that closes an older session of this process when a newer open of the same
 * module takes it over; it serves the sessions opened before too. A null function closes nothing, and
 * such an open then fails. Always returns 0. */
typedef ViStatus (*qoSwitchZR9_CloseFunction)(ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetCloseFunctionPointer(qoSwitchZR9_CloseFunction closeFunction);

/* ---- Session lock ---- */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_LockSession(ViSession vi, ViBoolean* callerHasLock);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_UnlockSession(ViSession vi, ViBoolean* callerHasLock);

/* ---- Routes: channel names may be virtual names and carry white space around them ---- */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_Connect(ViSession vi, ViConstString channel1, ViConstString channel2);
/* "a->b, [c->d->e]": every channel name is coerced; entries, order and brackets are kept. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ConnectMultiple(ViSession vi, ViConstString connectionList);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_Disconnect(ViSession vi, ViConstString channel1, ViConstString channel2);
/* The list reaches the module as given (no coercion). */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_DisconnectMultiple(ViSession vi, ViConstString connectionList);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_DisconnectAll(ViSession vi);
/* The same function as qoSwitchZR9_DisconnectAll. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_Disable(ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetPath(ViSession vi, ViConstString channel1, ViConstString channel2,
                                                ViInt32 bufferSize, ViChar path[]);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetPath(ViSession vi, ViConstString pathList);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CanConnect(ViSession vi, ViConstString channel1, ViConstString channel2,
                                                   ViInt32* pathCapability);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_IsDebounced(ViSession vi, ViBoolean* isDebounced);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_WaitForDebounce(ViSession vi, ViInt32 maximumTimeMs);

/* ---- Relays: names in the 8-bit encoding of the session's language ---- */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayControl(ViSession vi, ViConstString relayName, ViInt32 relayAction);
/* relayName must name one relay. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetRelayCount(ViSession vi, ViConstString relayName, ViInt32* relayCount);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetRelayPosition(ViSession vi, ViConstString relayName,
                                                         ViInt32* relayPosition);
/* index counts from 1. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetRelayName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                                     ViChar relayName[]);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetChannelName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                                       ViChar channelName[]);

/* ---- Inherent functions ---- */
/* Opens every path and restores the settling time the session had when it was opened. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_reset(ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ResetWithDefaults(ViSession vi);
/* message: 256 bytes. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_self_test(ViSession vi, ViInt16* selfTestResult, ViChar selfTestMessage[]);
/* Both buffers: 256 bytes. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_revision_query(ViSession vi, ViChar driverRevision[],
                                                       ViChar instrumentRevision[]);
/* Not supported: answers the warning 0x3FFC0104 with code 0 and an empty message. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_error_query(ViSession vi, ViInt32* errorCode, ViChar errorMessage[]);
/* errorMessage: 256 bytes. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_error_message(ViSession vi, ViStatus errorCode, ViChar errorMessage[]);
/* bufferSize 0: the size needed, the error information stays. Otherwise the error information is
 * read and cleared. vi 0 reads the error information of no session. */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetError(ViSession vi, ViStatus* code, ViInt32 bufferSize,
                                                 ViChar description[]);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ClearError(ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetNextInterchangeWarning(ViSession vi, ViInt32 bufferSize,
                                                                  ViChar interchangeWarning[]);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ResetInterchangeCheck(ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ClearInterchangeWarnings(ViSession vi);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize,
                                                              ViChar coercionRecord[]);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InvalidateAllAttributes(ViSession vi);

/* ---- Attributes: a null or empty channel name of 1250004 to 1250017 means the first channel for
 * Get and Set ---- */
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViInt32(ViSession vi, ViConstString channelName,
                                                            ViAttr attributeId, ViInt32* value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViReal64(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViReal64* value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViString(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViInt32 bufferSize, ViChar value[]);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViSession(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViSession* value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViBoolean(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViBoolean* value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViInt32(ViSession vi, ViConstString channelName,
                                                            ViAttr attributeId, ViInt32 value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViReal64(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViReal64 value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViString(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViConstString value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViSession(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViSession value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViBoolean(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViBoolean value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViInt32(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViInt32 value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViReal64(ViSession vi, ViConstString channelName,
                                                               ViAttr attributeId, ViReal64 value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViString(ViSession vi, ViConstString channelName,
                                                               ViAttr attributeId, ViConstString value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViSession(ViSession vi, ViConstString channelName,
                                                                ViAttr attributeId, ViSession value);
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViBoolean(ViSession vi, ViConstString channelName,
                                                                ViAttr attributeId, ViBoolean value);

#ifdef __cplusplus
}
#endif

#endif /* QOSWITCHZR9_H */
