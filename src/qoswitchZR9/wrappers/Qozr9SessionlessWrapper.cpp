/*
 * Forwards sessionless qozr9 calls for one device. Each method wraps a single C function in a
 * lambda and hands it to callCore, which supplies the status record, runs the lambda before
 * returning and turns a negative code into an exception. Apart from getDeviceInterfacePaths, the
 * methods pass path_ first, so the device is named anew on each call and nothing here imposes an
 * order of calls. Results reach the caller through its own pointers, which are passed on
 * unchanged.
 */
#include "qoswitchzr9/Qozr9SessionlessWrapper.h"

#include "qoswitchzr9/core_call.h"
#include "qozr9/qozr9.h"

namespace qoswitchzr9 {

void Qozr9SessionlessWrapper::reset(const char* topologyName) {
    // Capturing by reference is enough because callCore runs the lambda before this method
    // returns; if callCore stored or deferred it, the captured parameters would dangle.
    callCore([&](qoerr::Status* s) { qozr9_sessionless_reset(path_.c_str(), topologyName, s); });
}

void Qozr9SessionlessWrapper::softReset() {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_softReset(path_.c_str(), s); });
}

void Qozr9SessionlessWrapper::selfTest() {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_selfTest(path_.c_str(), s); });
}

void Qozr9SessionlessWrapper::relayControl(const char* relayNames, uint32_t action) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_relayControl(path_.c_str(), relayNames, action, s); });
}

void Qozr9SessionlessWrapper::getRelayCounts(const char* relayNames, uint32_t* counts) {
    // No length goes with counts, so the caller must provide room for as many values as relayNames
    // calls for.
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getRelayCounts(path_.c_str(), relayNames, counts, s); });
}

void Qozr9SessionlessWrapper::setRelayCounts(const char* relayNames, const uint32_t* counts) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_setRelayCounts(path_.c_str(), relayNames, counts, s); });
}

void Qozr9SessionlessWrapper::getRelayPosition(const char* relayNames, uint32_t* positions) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getRelayPosition(path_.c_str(), relayNames, positions, s); });
}

void Qozr9SessionlessWrapper::connect(const char* connectionList) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_connect(path_.c_str(), connectionList, s); });
}

void Qozr9SessionlessWrapper::disconnect(const char* connectionList) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_disconnect(path_.c_str(), connectionList, s); });
}

void Qozr9SessionlessWrapper::disconnectAll() {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_disconnectAll(path_.c_str(), s); });
}

void Qozr9SessionlessWrapper::getRelayName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded,
                                           char* buffer) {
    callCore([&](qoerr::Status* s) {
        // Nothing is allocated or retried here: the caller picks bufferSize and learns the
        // required size from *sizeNeeded.
        qozr9_sessionless_getRelayName(path_.c_str(), index, bufferSize, sizeNeeded, buffer, s);
    });
}

void Qozr9SessionlessWrapper::waitForSettle(uint32_t maximumTimeMs) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_waitForSettle(path_.c_str(), maximumTimeMs, s); });
}

void Qozr9SessionlessWrapper::getChannelName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded,
                                             char* buffer) {
    callCore([&](qoerr::Status* s) {
        qozr9_sessionless_getChannelName(path_.c_str(), index, bufferSize, sizeNeeded, buffer, s);
    });
}

void Qozr9SessionlessWrapper::getCurrentTopology(uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) {
    callCore([&](qoerr::Status* s) {
        qozr9_sessionless_getCurrentTopology(path_.c_str(), bufferSize, sizeNeeded, buffer, s);
    });
}

void Qozr9SessionlessWrapper::getAttributeUInt32(const char* channel, uint32_t id, uint32_t* value) {
    // callCore does not throw while another exception is unwinding, so cleanup code that reads an
    // attribute cannot take a normal return as proof that *value was written.
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getAttributeUInt32(path_.c_str(), channel, id, value, s); });
}

void Qozr9SessionlessWrapper::getAttributeInt32(const char* channel, uint32_t id, int32_t* value) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getAttributeInt32(path_.c_str(), channel, id, value, s); });
}

void Qozr9SessionlessWrapper::getAttributeDouble(const char* channel, uint32_t id, double* value) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getAttributeDouble(path_.c_str(), channel, id, value, s); });
}

void Qozr9SessionlessWrapper::getAttributeBoolean(const char* channel, uint32_t id, bool* value) {
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getAttributeBoolean(path_.c_str(), channel, id, value, s); });
}

void Qozr9SessionlessWrapper::getAttributeString(const char* channel, uint32_t id, uint64_t bufferSize,
                                                 uint64_t* sizeNeeded, char* buffer) {
    callCore([&](qoerr::Status* s) {
        // The sizes precede the buffer here, while the sessioned getAttributeString takes the
        // buffer first; code moved between the two wrappers needs its arguments reordered.
        qozr9_sessionless_getAttributeString(path_.c_str(), channel, id, bufferSize, sizeNeeded, buffer, s);
    });
}

void Qozr9SessionlessWrapper::getDeviceInterfacePaths(uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) {
    // path_ is left out, so the answer does not depend on the device this wrapper was built for.
    callCore([&](qoerr::Status* s) { qozr9_sessionless_getDeviceInterfacePaths(bufferSize, sizeNeeded, buffer, s); });
}

}  // namespace qoswitchzr9
