// qozr9's sessionless functions bound to one device interface path; holds nothing of qozr9
// between calls.
#pragma once

#include <string>

#include "qoswitchzr9/Qozr9SessionlessWrapperInterface.h"

namespace qoswitchzr9 {

// Attributes can only be read through this class; the setters, like the path and resistance
// operations, exist only on the sessioned wrapper. Copying is allowed, unlike there, because a
// copy duplicates just the path and there is no handle that could be closed twice.
class Qozr9SessionlessWrapper : public Qozr9SessionlessWrapperInterface {
public:
    // Taking the string by value and moving it gives the wrapper its own path, so the caller's
    // string may go away afterwards, and a temporary is not copied.
    explicit Qozr9SessionlessWrapper(std::string deviceInterfacePath) : path_(std::move(deviceInterfacePath)) {}

    // The reference points into this wrapper and must not outlive it.
    const std::string& path() const noexcept { return path_; }

    void reset(const char* topologyName) override;
    void softReset() override;
    void selfTest() override;
    void relayControl(const char* relayNames, uint32_t action) override;
    void getRelayCounts(const char* relayNames, uint32_t* counts) override;
    void setRelayCounts(const char* relayNames, const uint32_t* counts) override;
    void getRelayPosition(const char* relayNames, uint32_t* positions) override;
    void connect(const char* connectionList) override;
    void disconnect(const char* connectionList) override;
    void disconnectAll() override;
    void getRelayName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) override;
    void waitForSettle(uint32_t maximumTimeMs) override;
    void getChannelName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) override;
    void getCurrentTopology(uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) override;
    void getAttributeUInt32(const char* channel, uint32_t id, uint32_t* value) override;
    void getAttributeInt32(const char* channel, uint32_t id, int32_t* value) override;
    void getAttributeDouble(const char* channel, uint32_t id, double* value) override;
    void getAttributeBoolean(const char* channel, uint32_t id, bool* value) override;
    void getAttributeString(const char* channel, uint32_t id, uint64_t bufferSize, uint64_t* sizeNeeded,
                            char* buffer) override;
    void getDeviceInterfacePaths(uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) override;

private:
    // Lent to qozr9 as a C string for the length of each call; no method changes it.
    std::string path_;
};

}  // namespace qoswitchzr9
