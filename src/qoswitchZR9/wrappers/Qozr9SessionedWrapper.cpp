/*
 * Forwards every operation of a switch session to the qozr9 C functions, one function per call.
 * The constructors open the session and store its number in handle_, the methods pass that number
 * on, and the destructor closes it, so the object's lifetime is the session's. Each call runs as a
 * lambda inside callCore, which supplies the qoerr::Status that the function reports into; the
 * methods neither look at that status nor return it. Arguments go through unchanged and unchecked,
 * and results come back through the caller's pointers.
 */
#include "qoswitchzr9/Qozr9SessionedWrapper.h"

#include "qoswitchzr9/core_call.h"
#include "qozr9/qozr9.h"

namespace qoswitchzr9 {

// Both branches take the same interface path and fill the same handle_, so the later calls and the
// close do not depend on which one opened the session. If an exception leaves a constructor, C++
// does not run the destructor, and no close is attempted for a session that did not open.
Qozr9SessionedWrapper::Qozr9SessionedWrapper(const char* deviceInterfacePath, bool simulateFromDevice) {
    callCore([&](qoerr::Status* s) {
        if (simulateFromDevice) {
            qozr9_openSimulatedWithDeviceState(deviceInterfacePath, &handle_, s);
        } else {
            qozr9_openSession(deviceInterfacePath, &handle_, s);
        }
    });
}

// Between the two constructors here the argument types decide, so the first argument has to be a
// non-const char*. With a const char* device name this one does not match, and a topology pointer
// would convert to the bool of the other constructor, true for any non-null pointer.
Qozr9SessionedWrapper::Qozr9SessionedWrapper(char* deviceName, const char* topologyName) {
    callCore([&](qoerr::Status* s) { qozr9_openSimulated(deviceName, topologyName, &handle_, s); });
}

// Destructors are noexcept by default, and an exception from callCore would then end the process;
// noexcept(false) lets it reach the owner. It still ends the process if the object is being
// destroyed while another exception unwinds the stack.
Qozr9SessionedWrapper::~Qozr9SessionedWrapper() noexcept(false) {
    callCore([&](qoerr::Status* s) { qozr9_closeSession(handle_, s); });
}

// action is handed on as a plain number; no range is checked on this side.
void Qozr9SessionedWrapper::relayControl(const char* relayNames, uint32_t action) {
    callCore([&](qoerr::Status* s) { qozr9_relayControl(handle_, relayNames, action, s); });
}

// The caller handles the buffer: a call with size 0 learns the size, a second one with a buffer of
// that size fetches the text. Nothing is allocated or retried here.
void Qozr9SessionedWrapper::getRelayName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) {
    callCore([&](qoerr::Status* s) { qozr9_getRelayName(handle_, index, bufferSize, sizeNeeded, buffer, s); });
}

// No length goes with positions, so the array must have room for every relay that relayNames
// stands for. The same holds for the counts in the two methods that follow.
void Qozr9SessionedWrapper::getRelayPositions(const char* relayNames, uint32_t* positions) {
    callCore([&](qoerr::Status* s) { qozr9_getRelayPositions(handle_, relayNames, positions, s); });
}

void Qozr9SessionedWrapper::getRelayCounts(const char* relayNames, uint32_t* counts) {
    callCore([&](qoerr::Status* s) { qozr9_getRelayCounts(handle_, relayNames, counts, s); });
}

void Qozr9SessionedWrapper::setRelayCounts(const char* relayNames, const uint32_t* counts) {
    callCore([&](qoerr::Status* s) { qozr9_setRelayCounts(handle_, relayNames, counts, s); });
}

// The list is passed whole; it is not split or parsed on this side.
void Qozr9SessionedWrapper::connect(const char* connectionList) {
    callCore([&](qoerr::Status* s) { qozr9_connect(handle_, connectionList, s); });
}

void Qozr9SessionedWrapper::disconnect(const char* connectionList) {
    callCore([&](qoerr::Status* s) { qozr9_disconnect(handle_, connectionList, s); });
}

void Qozr9SessionedWrapper::disconnectAll() {
    callCore([&](qoerr::Status* s) { qozr9_disconnectAll(handle_, s); });
}

// Used by the channel table with indexes from 1 up to the channel count. For a channel named "b"
// the size needed is 2, as it includes the terminator.
void Qozr9SessionedWrapper::getChannelName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded,
                                           char* buffer) {
    callCore([&](qoerr::Status* s) { qozr9_getChannelName(handle_, index, bufferSize, sizeNeeded, buffer, s); });
}

// The answer arrives in pathCapability, separate from the status, which tells about the call
// itself.
void Qozr9SessionedWrapper::canConnect(const char* channel1, const char* channel2, uint32_t* pathCapability) {
    callCore([&](qoerr::Status* s) { qozr9_canConnect(handle_, channel1, channel2, pathCapability, s); });
}

// The time is passed on without conversion, so the caller's unit is the one qozr9 sees.
void Qozr9SessionedWrapper::waitForSettle(uint32_t maximumTimeMs) {
    callCore([&](qoerr::Status* s) { qozr9_waitForSettle(handle_, maximumTimeMs, s); });
}

// This class keeps no record of which resistance call came before: handle_ is its link to the
// session, and any state between these calls lives behind it.
void Qozr9SessionedWrapper::initializeResistanceMeasurements() {
    callCore([&](qoerr::Status* s) { qozr9_initializeResistanceMeasurements(handle_, s); });
}

void Qozr9SessionedWrapper::configureResistanceMeasurementsTestPorts(uint32_t selector) {
    callCore([&](qoerr::Status* s) { qozr9_configureResistanceMeasurementsTestPorts(handle_, selector, s); });
}

void Qozr9SessionedWrapper::measureResistance(double* ohms) {
    callCore([&](qoerr::Status* s) { qozr9_measureResistance(handle_, ohms, s); });
}

// The two const arrays are inputs, the other three pointers are outputs. None carries a length, so
// the caller must size the arrays to match relayNames.
void Qozr9SessionedWrapper::readResistanceBaselines(const char* relayNames, const uint32_t* relayContacts,
                                                    float* temperature, uint32_t* relayCounts,
                                                    double* resistances) {
    callCore([&](qoerr::Status* s) {
        qozr9_readResistanceBaselines(handle_, relayNames, relayContacts, temperature, relayCounts, resistances, s);
    });
}

// Mirrors the read with the same argument order, but temperature is passed by value and the counts
// and resistances are inputs.
void Qozr9SessionedWrapper::writeResistanceBaselines(const char* relayNames, const uint32_t* relayContacts,
                                                     float temperature, const uint32_t* relayCounts,
                                                     const double* resistances) {
    callCore([&](qoerr::Status* s) {
        qozr9_writeResistanceBaselines(handle_, relayNames, relayContacts, temperature, relayCounts, resistances, s);
    });
}

// The attribute methods differ in the value's type alone. The caller picks the one that fits the
// id; no value is converted here.
void Qozr9SessionedWrapper::getAttributeUInt32(const char* channel, uint32_t id, uint32_t* value) {
    callCore([&](qoerr::Status* s) { qozr9_getAttributeUInt32(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::setAttributeUInt32(const char* channel, uint32_t id, uint32_t value) {
    callCore([&](qoerr::Status* s) { qozr9_setAttributeUInt32(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::getAttributeInt32(const char* channel, uint32_t id, int32_t* value) {
    callCore([&](qoerr::Status* s) { qozr9_getAttributeInt32(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::setAttributeInt32(const char* channel, uint32_t id, int32_t value) {
    callCore([&](qoerr::Status* s) { qozr9_setAttributeInt32(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::getAttributeDouble(const char* channel, uint32_t id, double* value) {
    callCore([&](qoerr::Status* s) { qozr9_getAttributeDouble(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::setAttributeDouble(const char* channel, uint32_t id, double value) {
    callCore([&](qoerr::Status* s) { qozr9_setAttributeDouble(handle_, channel, id, value, s); });
}

// The buffer comes before its size here, while the name and path getters take the size first and
// the buffer last.
void Qozr9SessionedWrapper::getAttributeString(const char* channel, uint32_t id, char* buffer, uint64_t bufferSize,
                                               uint64_t* sizeNeeded) {
    callCore([&](qoerr::Status* s) {
        qozr9_getAttributeString(handle_, channel, id, buffer, bufferSize, sizeNeeded, s);
    });
}

void Qozr9SessionedWrapper::setAttributeString(const char* channel, uint32_t id, const char* value) {
    callCore([&](qoerr::Status* s) { qozr9_setAttributeString(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::getAttributeBoolean(const char* channel, uint32_t id, bool* value) {
    callCore([&](qoerr::Status* s) { qozr9_getAttributeBoolean(handle_, channel, id, value, s); });
}

void Qozr9SessionedWrapper::setAttributeBoolean(const char* channel, uint32_t id, bool value) {
    callCore([&](qoerr::Status* s) { qozr9_setAttributeBoolean(handle_, channel, id, value, s); });
}

// Follows the same size-first order as the name getters, with bufferSize counting the terminator
// too.
void Qozr9SessionedWrapper::getPath(const char* channel1, const char* channel2, uint64_t bufferSize,
                                    uint64_t* sizeNeeded, char* buffer) {
    callCore([&](qoerr::Status* s) {
        qozr9_getPath(handle_, channel1, channel2, bufferSize, sizeNeeded, buffer, s);
    });
}

void Qozr9SessionedWrapper::setPath(const char* pathList) {
    callCore([&](qoerr::Status* s) { qozr9_setPath(handle_, pathList, s); });
}

}  // namespace qoswitchzr9
