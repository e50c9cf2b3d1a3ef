// The plug-in's only road to a qozr9 session: one operation per sessioned qozr9 function. Every
// operation throws qoerr::Exception on a negative qozr9 status and drops warnings; outputs travel
// through the pointer arguments. Types are qozr9's (u64 indices and sizes, u32 path capability).
#pragma once

#include <cstdint>

namespace qoswitchzr9 {

// All operations are pure virtual, so one added here must also be added to Qozr9SessionedWrapper;
// otherwise that class becomes abstract and the new expressions in ZR9SessionFactory no longer
// compile.
class Qozr9SessionedWrapperInterface {
public:
    // Destructors are noexcept by default, and an override may not loosen its base's exception
    // specification. noexcept(false) here is therefore what allows an implementation to report a
    // failing close from its destructor.
    virtual ~Qozr9SessionedWrapperInterface() noexcept(false) = default;

    // The action is a plain number, so the compiler does not stop a value outside the set that
    // qozr9 accepts.
    virtual void relayControl(const char* relayNames, uint32_t action) = 0;
    virtual void getRelayName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) = 0;
    // The array carries no length; the caller has to size it to match relayNames, as for the
    // counts below.
    virtual void getRelayPositions(const char* relayNames, uint32_t* positions) = 0;
    virtual void getRelayCounts(const char* relayNames, uint32_t* counts) = 0;
    virtual void setRelayCounts(const char* relayNames, const uint32_t* counts) = 0;
    virtual void connect(const char* connectionList) = 0;
    virtual void disconnect(const char* connectionList) = 0;
    virtual void disconnectAll() = 0;
    virtual void getChannelName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) = 0;
    // The answer is the code in *pathCapability. A normal return says only that the query itself
    // did not fail, not that the two channels can be connected.
    virtual void canConnect(const char* channel1, const char* channel2, uint32_t* pathCapability) = 0;
    virtual void waitForSettle(uint32_t maximumTimeMs) = 0;
    virtual void initializeResistanceMeasurements() = 0;
    virtual void configureResistanceMeasurementsTestPorts(uint32_t selector) = 0;
    virtual void measureResistance(double* ohms) = 0;
    // The results come back through three separate pointers, so the caller needs storage for all
    // of them before the call.
    virtual void readResistanceBaselines(const char* relayNames, const uint32_t* relayContacts, float* temperature,
                                         uint32_t* relayCounts, double* resistances) = 0;
    virtual void writeResistanceBaselines(const char* relayNames, const uint32_t* relayContacts, float temperature,
                                          const uint32_t* relayCounts, const double* resistances) = 0;
    // The value type is fixed by the method name and not derived from id, so the caller must know
    // which type an attribute has and pick the matching accessor.
    virtual void getAttributeUInt32(const char* channel, uint32_t id, uint32_t* value) = 0;
    virtual void setAttributeUInt32(const char* channel, uint32_t id, uint32_t value) = 0;
    virtual void getAttributeInt32(const char* channel, uint32_t id, int32_t* value) = 0;
    virtual void setAttributeInt32(const char* channel, uint32_t id, int32_t value) = 0;
    virtual void getAttributeDouble(const char* channel, uint32_t id, double* value) = 0;
    virtual void setAttributeDouble(const char* channel, uint32_t id, double value) = 0;
    // The buffer comes before its sizes, as in qozr9_getAttributeString.
    virtual void getAttributeString(const char* channel, uint32_t id, char* buffer, uint64_t bufferSize,
                                    uint64_t* sizeNeeded) = 0;
    virtual void setAttributeString(const char* channel, uint32_t id, const char* value) = 0;
    virtual void getAttributeBoolean(const char* channel, uint32_t id, bool* value) = 0;
    virtual void setAttributeBoolean(const char* channel, uint32_t id, bool value) = 0;
    // The path comes back as text under the same size and buffer arrangement as the name getters,
    // and setPath takes text in turn.
    virtual void getPath(const char* channel1, const char* channel2, uint64_t bufferSize, uint64_t* sizeNeeded,
                         char* buffer) = 0;
    virtual void setPath(const char* pathList) = 0;
};

}  // namespace qoswitchzr9
