/* The C interface of libqozr9: sessions on ZR9 relay modules (real or simulated) and the
 * sessionless functions that address a module by its device interface path.
 *
 * Every function but qozr9_getLastErrorJSON and qozr9_clearLastError ends with a pointer to the
 * caller's status record (may be NULL) and returns its i32 code: the incoming code when the call
 * succeeded, the error code otherwise. A record that already holds an error (negative code) is
 * returned at once and nothing is done. Without a record, an error is kept in a last-error store
 * (the session's, or the process-wide one) that qozr9_getLastErrorJSON reads.
 *
 * A store keeps the FIRST error it receives: later errors are dropped until the store is cleared
 * with qozr9_clearLastError (reading it does not clear it). Clear the store after reading an error,
 * or the next failure's details are lost behind the old ones.
 *
 * String results: *bufferSizeNeeded is always set to length + 1; a bufferSize of 0 only asks for
 * the size; otherwise at most bufferSize bytes are copied and the last copied byte is NUL.
 * Indices of relays and channels are 1-based. */
#ifndef QOZR9_QOZR9_H
#define QOZR9_QOZR9_H

#include <stdint.h>

#ifdef __cplusplus
namespace qoerr {
struct Status;
}
typedef qoerr::Status qozr9_Status;
#define QOZR9_BOOL bool
extern "C" {
#else
#include <stdbool.h>
/* The status record shared by the deliverables: {i32 code; u32 capacity; grow callback; JSON
 * details}. A zero-initialised record receives the code; details need a grow callback. */
typedef struct qozr9_Status {
    int32_t code;
    uint32_t capacity;
    bool (*realloc)(struct qozr9_Status* record, uint32_t newCapacity);
    char* json;
} qozr9_Status;
#define QOZR9_BOOL bool
#endif

#if defined(QOZR9_BUILDING)
#define QOZR9_EXPORT __attribute__((visibility("default")))
#else
#define QOZR9_EXPORT
#endif

/* Size of the caller buffer that qozr9_openSimulated fills with a generated name when deviceName
 * is the empty text: the 36-character UUID text and its terminator. */
#define QOZR9_GENERATED_NAME_SIZE 37

/* ---- Session life and last error ---- */
QOZR9_EXPORT int32_t qozr9_openSession(const char* deviceInterfacePath, uint64_t* sessionHandle,
                                       qozr9_Status* status);
/* deviceName NULL: a generated name, not returned. deviceName "" (the empty text): a generated
 * name is written into deviceName, which must hold QOZR9_GENERATED_NAME_SIZE bytes. */
QOZR9_EXPORT int32_t qozr9_openSimulated(char* deviceName, const char* topologyName, uint64_t* sessionHandle,
                                         qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_openSimulatedWithDeviceState(const char* deviceInterfacePath, uint64_t* sessionHandle,
                                                        qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_closeSession(uint64_t sessionHandle, qozr9_Status* status);
/* Copies the stored error of the session's store (handle 0 or an unknown handle: the process-wide
 * store) and returns the size needed, 0 when the store has never held an error. The store is kept
 * until qozr9_clearLastError. */
QOZR9_EXPORT uint64_t qozr9_getLastErrorJSON(uint64_t sessionHandle, char* buffer, uint64_t bufferSize);
/* Empties the store so that it takes the next error. */
QOZR9_EXPORT void qozr9_clearLastError(uint64_t sessionHandle);

/* ---- Relays, channels and paths ---- */
/* action: 20 open, 21 close. */
QOZR9_EXPORT int32_t qozr9_relayControl(uint64_t sessionHandle, const char* relayNames, uint32_t action,
                                        qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getRelayName(uint64_t sessionHandle, uint64_t relayIndex, uint64_t bufferSize,
                                        uint64_t* bufferSizeNeeded, char* buffer, qozr9_Status* status);
/* positions: one per named relay, 10 open, 11 closed. */
QOZR9_EXPORT int32_t qozr9_getRelayPositions(uint64_t sessionHandle, const char* relayNames, uint32_t* positions,
                                             qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getRelayCounts(uint64_t sessionHandle, const char* relayNames, uint32_t* counts,
                                          qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_setRelayCounts(uint64_t sessionHandle, const char* relayNames, const uint32_t* counts,
                                          qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_waitForSettle(uint64_t sessionHandle, uint32_t maximumTimeMs, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_connect(uint64_t sessionHandle, const char* connectionList, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_disconnect(uint64_t sessionHandle, const char* connectionList, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_disconnectAll(uint64_t sessionHandle, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getChannelName(uint64_t sessionHandle, uint64_t channelIndex, uint64_t bufferSize,
                                          uint64_t* bufferSizeNeeded, char* buffer, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_canConnect(uint64_t sessionHandle, const char* channel1, const char* channel2,
                                      uint32_t* pathCapability, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getPath(uint64_t sessionHandle, const char* channel1, const char* channel2,
                                   uint64_t bufferSize, uint64_t* bufferSizeNeeded, char* buffer,
                                   qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_setPath(uint64_t sessionHandle, const char* pathList, qozr9_Status* status);

/* ---- Attributes (a NULL or blank channel name addresses the whole device) ---- */
QOZR9_EXPORT int32_t qozr9_getAttributeUInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              uint32_t* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_setAttributeUInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              uint32_t value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getAttributeInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                             int32_t* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_setAttributeInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                             int32_t value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getAttributeDouble(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              double* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_setAttributeDouble(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              double value, qozr9_Status* status);
/* The buffer comes before its sizes in this function only. */
QOZR9_EXPORT int32_t qozr9_getAttributeString(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              char* buffer, uint64_t bufferSize, uint64_t* bufferSizeNeeded,
                                              qozr9_Status* status);
/* A NULL value fails with 0xBFFA0058. */
QOZR9_EXPORT int32_t qozr9_setAttributeString(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              const char* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_getAttributeBoolean(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                               QOZR9_BOOL* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_setAttributeBoolean(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                               QOZR9_BOOL value, qozr9_Status* status);

/* ---- Resistance measurement and baselines ---- */
QOZR9_EXPORT int32_t qozr9_initializeResistanceMeasurements(uint64_t sessionHandle, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_configureResistanceMeasurementsTestPorts(uint64_t sessionHandle, uint32_t testPorts,
                                                                    qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_measureResistance(uint64_t sessionHandle, double* measuredResistanceInOhms,
                                             qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_readResistanceBaselines(uint64_t sessionHandle, const char* relayNames,
                                                   const uint32_t* relayContacts, float* temperatureInDegCelsius,
                                                   uint32_t* relayCounts, double* resistancesInOhms,
                                                   qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_writeResistanceBaselines(uint64_t sessionHandle, const char* relayNames,
                                                    const uint32_t* relayContacts, float temperatureInDegCelsius,
                                                    const uint32_t* relayCounts, const double* resistancesInOhms,
                                                    qozr9_Status* status);

/* ---- Sessionless functions: the module is addressed by its device interface path ---- */
QOZR9_EXPORT int32_t qozr9_sessionless_reset(const char* path, const char* topologyName, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_softReset(const char* path, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_selfTest(const char* path, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_relayControl(const char* path, const char* relayNames, uint32_t action,
                                                    qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getRelayCounts(const char* path, const char* relayNames, uint32_t* counts,
                                                      qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_setRelayCounts(const char* path, const char* relayNames,
                                                      const uint32_t* counts, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getRelayPosition(const char* path, const char* relayNames,
                                                        uint32_t* positions, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_connect(const char* path, const char* connectionList, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_disconnect(const char* path, const char* connectionList,
                                                  qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_disconnectAll(const char* path, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getRelayName(const char* path, uint64_t relayIndex, uint64_t bufferSize,
                                                    uint64_t* bufferSizeNeeded, char* buffer, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_waitForSettle(const char* path, uint32_t maximumTimeMs,
                                                     qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getChannelName(const char* path, uint64_t channelIndex, uint64_t bufferSize,
                                                      uint64_t* bufferSizeNeeded, char* buffer,
                                                      qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getCurrentTopology(const char* path, uint64_t bufferSize,
                                                          uint64_t* bufferSizeNeeded, char* buffer,
                                                          qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeUInt32(const char* path, const char* channelName,
                                                          uint32_t attributeId, uint32_t* value,
                                                          qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeInt32(const char* path, const char* channelName,
                                                         uint32_t attributeId, int32_t* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeDouble(const char* path, const char* channelName,
                                                          uint32_t attributeId, double* value, qozr9_Status* status);
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeBoolean(const char* path, const char* channelName,
                                                           uint32_t attributeId, QOZR9_BOOL* value,
                                                           qozr9_Status* status);
/* The sizes come before the buffer in this function. */
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeString(const char* path, const char* channelName,
                                                          uint32_t attributeId, uint64_t bufferSize,
                                                          uint64_t* bufferSizeNeeded, char* buffer,
                                                          qozr9_Status* status);
/* Every present module's path, joined by ",". */
QOZR9_EXPORT int32_t qozr9_sessionless_getDeviceInterfacePaths(uint64_t bufferSize, uint64_t* bufferSizeNeeded,
                                                               char* buffer, qozr9_Status* status);

#ifdef __cplusplus
}
#endif

#endif /* QOZR9_QOZR9_H */
