// The sessionless exports of the core library that the expert binds at run time, in their fixed
// order: X(short name, export name, parameters, arguments). Every export takes the caller's
// status record last and returns its i32 code.
#pragma once

#include <cstdint>

// Keeps the table in one place, so that declarations, names and calls can be expanded from it by
// passing a macro as X. The parameter and argument lists are parenthesised, so their commas do not
// split the row: for softReset, X gets softReset, qozr9_sessionless_softReset, (const char* path)
// and (path). The status record is in neither list, so an expansion has to add it to both.
// Argument names must match the parameter names of their row. A line comment must not be put
// between rows, because the joined lines would make it swallow the rest of the table.
#define QOZR9_SESSIONLESS_EXPORTS(X)                                                                           \
    X(reset, qozr9_sessionless_reset, (const char* path, const char* topologyName), (path, topologyName))    \
    X(softReset, qozr9_sessionless_softReset, (const char* path), (path))                                     \
    X(selfTest, qozr9_sessionless_selfTest, (const char* path), (path))                                       \
    X(relayControl, qozr9_sessionless_relayControl, (const char* path, const char* relayNames, std::uint32_t action), \
      (path, relayNames, action))                                                                              \
    X(getRelayCounts, qozr9_sessionless_getRelayCounts,                                                        \
      (const char* path, const char* relayNames, std::uint32_t* counts), (path, relayNames, counts))          \
    X(setRelayCounts, qozr9_sessionless_setRelayCounts,                                                        \
      (const char* path, const char* relayNames, const std::uint32_t* counts), (path, relayNames, counts))    \
    X(getRelayPosition, qozr9_sessionless_getRelayPosition,                                                    \
      (const char* path, const char* relayNames, std::uint32_t* positions), (path, relayNames, positions))    \
    X(connect, qozr9_sessionless_connect, (const char* path, const char* connectionList), (path, connectionList)) \
    X(disconnect, qozr9_sessionless_disconnect, (const char* path, const char* connectionList),                \
      (path, connectionList))                                                                                  \
    X(disconnectAll, qozr9_sessionless_disconnectAll, (const char* path), (path))                             \
    X(getRelayName, qozr9_sessionless_getRelayName,                                                            \
      (const char* path, std::uint64_t index, std::uint64_t bufferSize, std::uint64_t* sizeNeeded, char* buffer), \
      (path, index, bufferSize, sizeNeeded, buffer))                                                           \
    X(waitForSettle, qozr9_sessionless_waitForSettle, (const char* path, std::uint32_t timeoutMs), (path, timeoutMs)) \
    X(getChannelName, qozr9_sessionless_getChannelName,                                                        \
      (const char* path, std::uint64_t index, std::uint64_t bufferSize, std::uint64_t* sizeNeeded, char* buffer), \
      (path, index, bufferSize, sizeNeeded, buffer))                                                           \
    X(getCurrentTopology, qozr9_sessionless_getCurrentTopology,                                                \
      (const char* path, std::uint64_t bufferSize, std::uint64_t* sizeNeeded, char* buffer),                  \
      (path, bufferSize, sizeNeeded, buffer))                                                                  \
    X(getAttributeUInt32, qozr9_sessionless_getAttributeUInt32,                                                \
      (const char* path, const char* channelName, std::uint32_t attributeId, std::uint32_t* value),           \
      (path, channelName, attributeId, value))                                                                 \
    X(getAttributeInt32, qozr9_sessionless_getAttributeInt32,                                                  \
      (const char* path, const char* channelName, std::uint32_t attributeId, std::int32_t* value),            \
      (path, channelName, attributeId, value))                                                                 \
    X(getAttributeDouble, qozr9_sessionless_getAttributeDouble,                                                \
      (const char* path, const char* channelName, std::uint32_t attributeId, double* value),                  \
      (path, channelName, attributeId, value))                                                                 \
    X(getAttributeBoolean, qozr9_sessionless_getAttributeBoolean,                                              \
      (const char* path, const char* channelName, std::uint32_t attributeId, bool* value),                    \
      (path, channelName, attributeId, value))                                                                 \
    X(getAttributeString, qozr9_sessionless_getAttributeString,                                                \
      (const char* path, const char* channelName, std::uint32_t attributeId, std::uint64_t bufferSize,        \
       std::uint64_t* sizeNeeded, char* buffer),                                                               \
      (path, channelName, attributeId, bufferSize, sizeNeeded, buffer))                                        \
    X(getDeviceInterfacePaths, qozr9_sessionless_getDeviceInterfacePaths,                                      \
      (std::uint64_t bufferSize, std::uint64_t* sizeNeeded, char* buffer), (bufferSize, sizeNeeded, buffer))

namespace qozr9_wrapper {

// Must equal the number of rows above and has to change with them: index 0 is reset and index 19
// is getDeviceInterfacePaths. It sizes the name array below. Too many initialisers for that size
// fail to compile, but too few compile and leave null names at the end, so a row removed without
// lowering the count goes unnoticed by the compiler. Moving a row shifts the index of those after
// it, and anything that addresses the exports by number has to follow.
inline constexpr int kSessionlessExportCount = 20;
// The export names in table order.
extern const char* const kSessionlessExportNames[kSessionlessExportCount];

}  // namespace qozr9_wrapper
