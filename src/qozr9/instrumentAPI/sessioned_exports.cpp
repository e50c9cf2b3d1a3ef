// The forwarding exports: each runs one operation of a session part inside the call frame.
#include <string>

#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qozr9/qozr9.h"
#include "qozr9/resistance_baselines_api.h"
#include "qozr9/resistance_measurements_api.h"
#include "qozr9/session_registry.h"
#include "sass/channel_api.h"
#include "sass/relay_api.h"
#include "sass/string_utilities.h"

using qozr9::Session;

extern "C" {

// The lambdas in these exports capture the C arguments by reference, which works because
// callWithSession runs them before it returns. Errors thrown inside come out as the returned code,
// so no exception may be allowed to bypass this frame and cross the C boundary. The action number
// is passed on unchecked.
QOZR9_EXPORT int32_t qozr9_relayControl(uint64_t sessionHandle, const char* relayNames, uint32_t action,
                                        qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.relayAPI().relayControl(relayNames, action); });
}

// Relays are addressed by index here and by name in the other relay calls. The text goes out
// through the caller's buffer, with bufferSizeNeeded reporting the size.
QOZR9_EXPORT int32_t qozr9_getRelayName(uint64_t sessionHandle, uint64_t relayIndex, uint64_t bufferSize,
                                        uint64_t* bufferSizeNeeded, char* buffer, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        s.relayAPI().getRelayName(relayIndex, bufferSize, bufferSizeNeeded, buffer);
    });
}

// positions has no length parameter, so nothing here can tell whether it has room for the relays
// in relayNames; providing that is up to the caller.
QOZR9_EXPORT int32_t qozr9_getRelayPositions(uint64_t sessionHandle, const char* relayNames, uint32_t* positions,
                                             qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.relayAPI().getRelayPositions(relayNames, positions); });
}

// Counts come from relayCountAPI, not from the relayAPI that serves positions and switching. As
// with positions, the caller must size the array to fit relayNames.
QOZR9_EXPORT int32_t qozr9_getRelayCounts(uint64_t sessionHandle, const char* relayNames, uint32_t* counts,
                                          qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.relayCountAPI().getRelayCounts(relayNames, counts); });
}

// The counterpart of qozr9_getRelayCounts: counts is only read, and it must hold as many entries
// as relayNames calls for, since no length is passed.
QOZR9_EXPORT int32_t qozr9_setRelayCounts(uint64_t sessionHandle, const char* relayNames, const uint32_t* counts,
                                          qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.relayCountAPI().setRelayCounts(relayNames, counts); });
}

// The session stays in use for the whole wait, so a qozr9_closeSession on the same handle from
// another thread does not finish until this call is done.
QOZR9_EXPORT int32_t qozr9_waitForSettle(uint64_t sessionHandle, uint32_t maximumTimeMs, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.relayAPI().waitForSettle(maximumTimeMs); });
}

// connectionList is text such as "r0->c5". It reaches channelAPI unparsed, so its syntax and
// channel names are judged there and a bad list comes back as an error code.
QOZR9_EXPORT int32_t qozr9_connect(uint64_t sessionHandle, const char* connectionList, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.channelAPI().connect(connectionList); });
}

QOZR9_EXPORT int32_t qozr9_disconnect(uint64_t sessionHandle, const char* connectionList, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.channelAPI().disconnect(connectionList); });
}

// Needs no list, so a caller can clear a session without having kept track of what it connected.
QOZR9_EXPORT int32_t qozr9_disconnectAll(uint64_t sessionHandle, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) { s.channelAPI().disconnectAll(); });
}

QOZR9_EXPORT int32_t qozr9_getChannelName(uint64_t sessionHandle, uint64_t channelIndex, uint64_t bufferSize,
                                          uint64_t* bufferSizeNeeded, char* buffer, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        s.channelAPI().getChannelName(channelIndex, bufferSize, bufferSizeNeeded, buffer);
    });
}

// The verdict is written to pathCapability, while the returned code is the status of the call. A
// caller has to look at both.
QOZR9_EXPORT int32_t qozr9_canConnect(uint64_t sessionHandle, const char* channel1, const char* channel2,
                                      uint32_t* pathCapability, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.channelAPI().canConnect(channel1, channel2, pathCapability); });
}

// The path between the two channels is returned as text, through the same size and buffer
// arguments as the name getters.
QOZR9_EXPORT int32_t qozr9_getPath(uint64_t sessionHandle, const char* channel1, const char* channel2,
                                   uint64_t bufferSize, uint64_t* bufferSizeNeeded, char* buffer,
                                   qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        s.channelAPI().getPath(channel1, channel2, bufferSize, bufferSizeNeeded, buffer);
    });
}

QOZR9_EXPORT int32_t qozr9_setPath(uint64_t sessionHandle, const char* pathList, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) { s.channelAPI().setPath(pathList); });
}

// The attribute calls come in one export per value type because C has no overloading. The type of
// value alone picks the Session::getAttribute overload, so changing it here would change which
// kind of attribute is read.
QOZR9_EXPORT int32_t qozr9_getAttributeUInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              uint32_t* value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.getAttribute(channelName, attributeId, value); });
}

// value must keep its exact type on the way to setAttribute, since a cast or promotion here could
// select another overload.
QOZR9_EXPORT int32_t qozr9_setAttributeUInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              uint32_t value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.setAttribute(channelName, attributeId, value); });
}

// Differs from the UInt32 getter only in the signed pointer, which is enough to select the signed
// read.
QOZR9_EXPORT int32_t qozr9_getAttributeInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                             int32_t* value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.getAttribute(channelName, attributeId, value); });
}

QOZR9_EXPORT int32_t qozr9_setAttributeInt32(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                             int32_t value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.setAttribute(channelName, attributeId, value); });
}

// The result is written through a double*. Attributes backed by a sensor, such as the temperature,
// may read the hardware on each call and so can fail after earlier reads succeeded.
QOZR9_EXPORT int32_t qozr9_getAttributeDouble(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              double* value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.getAttribute(channelName, attributeId, value); });
}

QOZR9_EXPORT int32_t qozr9_setAttributeDouble(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              double value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.setAttribute(channelName, attributeId, value); });
}

// Here buffer comes before the two sizes, unlike in qozr9_getRelayName, qozr9_getChannelName and
// qozr9_getPath, where it comes last.
QOZR9_EXPORT int32_t qozr9_getAttributeString(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              char* buffer, uint64_t bufferSize, uint64_t* bufferSizeNeeded,
                                              qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        // The value is read into a local string first and then copied out, so a call made just to
        // learn the size reads the attribute as well, and the following call reads it again.
        std::string value;
        s.getAttribute(channelName, attributeId, value);
        // copyStringToBuffer takes the sizes before the buffer, so the arguments are deliberately
        // not in the order of the export.
        sass::copyStringToBuffer(value, bufferSize, bufferSizeNeeded, buffer);
    });
}

QOZR9_EXPORT int32_t qozr9_setAttributeString(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                              const char* value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        // Must come before the std::string is built below, because constructing one from a null
        // pointer is undefined behaviour.
        if (value == nullptr) {
            qoerr::ErrorReport(qozr9::qozr9ErrorCodes::asStatus(qozr9::qozr9ErrorCodes::kNullPointer),
                               qozr9::qozr9ErrorCodes::kNullPointerConstant)
                .comment("Null Pointer - variable name: value")
                .raise();
        }
        // The conversion is spelled out because a bare const char* converts to bool in preference
        // to std::string and could end up in the boolean overload.
        s.setAttribute(channelName, attributeId, std::string(value));
    });
}

// Writes through a C++ bool, not a 32-bit integer, so callers from other languages must declare
// the argument with the size of bool.
QOZR9_EXPORT int32_t qozr9_getAttributeBoolean(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                               bool* value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.getAttribute(channelName, attributeId, value); });
}

QOZR9_EXPORT int32_t qozr9_setAttributeBoolean(uint64_t sessionHandle, const char* channelName, uint32_t attributeId,
                                               bool value, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.setAttribute(channelName, attributeId, value); });
}

// Calibrates the session and has to succeed before qozr9_measureResistance can. The count
// difference that initialize returns is dropped. A refused calibration reports 0xBFFA5046 and
// leaves an earlier scale in force.
QOZR9_EXPORT int32_t qozr9_initializeResistanceMeasurements(uint64_t sessionHandle, qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.resistanceMeasurements().initialize(); });
}

QOZR9_EXPORT int32_t qozr9_configureResistanceMeasurementsTestPorts(uint64_t sessionHandle, uint32_t testPorts,
                                                                    qozr9_Status* status) {
    // Goes straight to the session's proxy instead of through resistanceMeasurements, so it does
    // not touch the calibrated scale. requestStatus is not examined afterwards; reporting a failed
    // request is left to its type.
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        qoerr::ThrowingApalStatus requestStatus;
        s.proxy().configureResistanceMeasurement(testPorts, requestStatus);
    });
}

// Without a calibration this fails with 0xBFFA5046, even for a null result pointer; after one,
// null gives 0xBFFA0058. A raw reading of 4095 is no error: the call succeeds and stores infinity,
// so callers must test the value too. The raw count that measure returns is dropped.
QOZR9_EXPORT int32_t qozr9_measureResistance(uint64_t sessionHandle, double* measuredResistanceInOhms,
                                             qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status,
                                  [&](Session& s) { s.resistanceMeasurements().measure(measuredResistanceInOhms); });
}

// relayNames and relayContacts say what to read; the three non-const pointers receive the results.
// No lengths are passed, so the caller must size the arrays to match the request.
QOZR9_EXPORT int32_t qozr9_readResistanceBaselines(uint64_t sessionHandle, const char* relayNames,
                                                   const uint32_t* relayContacts, float* temperatureInDegCelsius,
                                                   uint32_t* relayCounts, double* resistancesInOhms,
                                                   qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        s.resistanceBaselines().readResistanceBaselines(relayNames, relayContacts, temperatureInDegCelsius,
                                                        relayCounts, resistancesInOhms);
    });
}

// Takes its arguments in the order of the read call, but as inputs: the temperature is passed by
// value, so one temperature applies to everything written by the call.
QOZR9_EXPORT int32_t qozr9_writeResistanceBaselines(uint64_t sessionHandle, const char* relayNames,
                                                    const uint32_t* relayContacts, float temperatureInDegCelsius,
                                                    const uint32_t* relayCounts, const double* resistancesInOhms,
                                                    qozr9_Status* status) {
    return qozr9::callWithSession(sessionHandle, status, [&](Session& s) {
        s.resistanceBaselines().writeResistanceBaselines(relayNames, relayContacts, temperatureInDegCelsius,
                                                         relayCounts, resistancesInOhms);
    });
}

}  // extern "C"
