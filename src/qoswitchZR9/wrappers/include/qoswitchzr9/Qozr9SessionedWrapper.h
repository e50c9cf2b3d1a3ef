// One qozr9 session, owned: opened by a constructor, closed by the destructor, which throws a
// failing close to whoever deletes the wrapper.
#pragma once

#include <cstdint>

#include "qoswitchzr9/Qozr9SessionedWrapperInterface.h"

namespace qoswitchzr9 {

// Callers get this class from ZR9SessionFactory as an interface pointer and delete it through the
// virtual destructor. The session lives exactly as long as the object, so there is no separate
// open or close to call.
class Qozr9SessionedWrapper : public Qozr9SessionedWrapperInterface {
public:
    // A session on the device; with simulateFromDevice a simulated session that starts from the
    // device's present switch state.
    Qozr9SessionedWrapper(const char* deviceInterfacePath, bool simulateFromDevice);
    // A simulated session of topology; a null deviceName lets qozr9 invent one.
    Qozr9SessionedWrapper(char* deviceName, const char* topologyName);
    // A copy would hold the same handle_, and both destructors would then close one session.
    // Deleting the copy operations also keeps the compiler from generating moves, so ownership
    // cannot pass to another wrapper.
    Qozr9SessionedWrapper(const Qozr9SessionedWrapper&) = delete;
    Qozr9SessionedWrapper& operator=(const Qozr9SessionedWrapper&) = delete;
    // When this throws out of a delete expression, the storage is still released, so the pointer
    // must not be used or deleted again. A std::unique_ptr is no fit for an owner that wants to
    // catch the failure: its own destructor is noexcept, and the throw would end in
    // std::terminate.
    ~Qozr9SessionedWrapper() noexcept(false) override;

    // Lends the handle without giving up ownership; it must not be used once the wrapper has been
    // deleted.
    uint64_t handle() const noexcept { return handle_; }

    void relayControl(const char* relayNames, uint32_t action) override;
    void getRelayName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) override;
    void getRelayPositions(const char* relayNames, uint32_t* positions) override;
    void getRelayCounts(const char* relayNames, uint32_t* counts) override;
    void setRelayCounts(const char* relayNames, const uint32_t* counts) override;
    void connect(const char* connectionList) override;
    void disconnect(const char* connectionList) override;
    void disconnectAll() override;
    void getChannelName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) override;
    void canConnect(const char* channel1, const char* channel2, uint32_t* pathCapability) override;
    void waitForSettle(uint32_t maximumTimeMs) override;
    void initializeResistanceMeasurements() override;
    void configureResistanceMeasurementsTestPorts(uint32_t selector) override;
    void measureResistance(double* ohms) override;
    // The const pointers are inputs, the other three are filled in; writeResistanceBaselines takes
    // the same set with the data flowing the other way and the temperature by value.
    void readResistanceBaselines(const char* relayNames, const uint32_t* relayContacts, float* temperature,
                                 uint32_t* relayCounts, double* resistances) override;
    void writeResistanceBaselines(const char* relayNames, const uint32_t* relayContacts, float temperature,
                                  const uint32_t* relayCounts, const double* resistances) override;
    void getAttributeUInt32(const char* channel, uint32_t id, uint32_t* value) override;
    void setAttributeUInt32(const char* channel, uint32_t id, uint32_t value) override;
    void getAttributeInt32(const char* channel, uint32_t id, int32_t* value) override;
    void setAttributeInt32(const char* channel, uint32_t id, int32_t value) override;
    void getAttributeDouble(const char* channel, uint32_t id, double* value) override;
    void setAttributeDouble(const char* channel, uint32_t id, double value) override;
    // The buffer comes before the sizes here, but after them in getRelayName, getChannelName and
    // getPath.
    void getAttributeString(const char* channel, uint32_t id, char* buffer, uint64_t bufferSize,
                            uint64_t* sizeNeeded) override;
    void setAttributeString(const char* channel, uint32_t id, const char* value) override;
    void getAttributeBoolean(const char* channel, uint32_t id, bool* value) override;
    void setAttributeBoolean(const char* channel, uint32_t id, bool value) override;
    void getPath(const char* channel1, const char* channel2, uint64_t bufferSize, uint64_t* sizeNeeded,
                 char* buffer) override;
    void setPath(const char* pathList) override;

private:
    // The initializer gives the handle a defined value until a constructor has stored the opened
    // session in it.
    uint64_t handle_ = 0;
};

}  // namespace qoswitchzr9
