/* The graphical-environment (Graphwell) variant of the qozr9 attribute functions.
 *
 * Graphwell passes its strings as run-time string handles (counted strings in the system code
 * page) and has no status record. So these functions take the channel name and string values as
 * handles, return the status code (0 on success, the error code otherwise) and, on failure, put
 * the error's JSON details into the caller's error handle. The last-error stores of qozr9.h are
 * never touched. Values are passed through pointers for getters and setters alike; a getter writes
 * its value only when the whole call succeeded. An empty or blank channel name addresses the whole
 * device. A NULL pointer in place of a handle or value fails with 0xBFFA0058.
 *
 * The run-time functions are looked up by name in the module given to SetGWRTModule, else in the
 * host program, else in the loaded run-time library. */
#ifndef QOZR9_QOZR9_GW_H
#define QOZR9_QOZR9_GW_H

#include "qozr9/qozr9.h"

#ifdef __cplusplus
struct LStr;
typedef LStr** LStrHandle;
struct HINSTANCE__;
typedef HINSTANCE__* qozr9_GWRTModule;
extern "C" {
#else
typedef struct LStr** LStrHandle;
typedef struct HINSTANCE__* qozr9_GWRTModule;
#endif

/* 16 bytes: fraction of a second in units of 2^-64, then whole seconds since 1904-01-01 UTC. */
typedef struct qozr9_AbsoluteTime {
    uint64_t fraction;
    int64_t seconds;
} qozr9_AbsoluteTime;

/* The module that holds the run time; NULL goes back to the search. Not checked. */
QOZR9_EXPORT void SetGWRTModule(qozr9_GWRTModule module);

QOZR9_EXPORT int32_t qozr9_GW_getAttributeUInt64(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, uint64_t* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeUInt64(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, const uint64_t* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_getAttributeUInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, uint32_t* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeUInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, const uint32_t* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_getAttributeInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                uint32_t attributeId, int32_t* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                uint32_t attributeId, const int32_t* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_getAttributeDouble(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, double* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeDouble(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, const double* value, LStrHandle* errorJSON);
/* *value is replaced by a new handle holding the text (the previous handle is disposed). */
QOZR9_EXPORT int32_t qozr9_GW_getAttributeString(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, LStrHandle* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeString(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, LStrHandle* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_getAttributeBoolean(uint64_t sessionHandle, LStrHandle* channelName,
                                                  uint32_t attributeId, QOZR9_BOOL* value, LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeBoolean(uint64_t sessionHandle, LStrHandle* channelName,
                                                  uint32_t attributeId, const QOZR9_BOOL* value,
                                                  LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_getAttributeTime(uint64_t sessionHandle, LStrHandle* channelName,
                                               uint32_t attributeId, qozr9_AbsoluteTime* value,
                                               LStrHandle* errorJSON);
QOZR9_EXPORT int32_t qozr9_GW_setAttributeTime(uint64_t sessionHandle, LStrHandle* channelName,
                                               uint32_t attributeId, const qozr9_AbsoluteTime* value,
                                               LStrHandle* errorJSON);

/* Writes jsonText formatted (one member per line, one tab per nesting level) into *out, replacing
 * its handle. 0 on success; 0xBFFA0058 when out is NULL; 0xBFFA0010, *out unchanged, when the text
 * is NULL or not JSON or the handle cannot be made. */
QOZR9_EXPORT int32_t qozr9_GW_prettyPrintJSON(const char* jsonText, LStrHandle* out);

#ifdef __cplusplus
}
#endif

#endif /* QOZR9_QOZR9_GW_H */
