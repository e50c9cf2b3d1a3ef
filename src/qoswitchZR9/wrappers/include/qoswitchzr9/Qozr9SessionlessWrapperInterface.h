// The plug-in's road to qozr9's sessionless functions for one device interface path. Same rule as
// the sessioned wrapper: negative statuses are thrown as qoerr::Exception, warnings dropped.
#pragma once

#include <cstdint>

namespace qoswitchzr9 {

class Qozr9SessionlessWrapperInterface {
public:
    virtual ~Qozr9SessionlessWrapperInterface() = default;

    virtual void reset(const char* topologyName) = 0;
    virtual void softReset() = 0;
    virtual void selfTest() = 0;
    virtual void relayControl(const char* relayNames, uint32_t action) = 0;
    virtual void getRelayCounts(const char* relayNames, uint32_t* counts) = 0;
    virtual void setRelayCounts(const char* relayNames, const uint32_t* counts) = 0;
    virtual void getRelayPosition(const char* relayNames, uint32_t* positions) = 0;
    virtual void connect(const char* connectionList) = 0;
    virtual void disconnect(const char* connectionList) = 0;
    virtual void disconnectAll() = 0;
    virtual void getRelayName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) = 0;
    virtual void waitForSettle(uint32_t maximumTimeMs) = 0;
    virtual void getChannelName(uint64_t index, uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) = 0;
    virtual void getCurrentTopology(uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) = 0;
    virtual void getAttributeUInt32(const char* channel, uint32_t id, uint32_t* value) = 0;
    virtual void getAttributeInt32(const char* channel, uint32_t id, int32_t* value) = 0;
    virtual void getAttributeDouble(const char* channel, uint32_t id, double* value) = 0;
    virtual void getAttributeBoolean(const char* channel, uint32_t id, bool* value) = 0;
    // The sizes come before the buffer, as in qozr9_sessionless_getAttributeString.
    virtual void getAttributeString(const char* channel, uint32_t id, uint64_t bufferSize, uint64_t* sizeNeeded,
                                    char* buffer) = 0;
    // Every present module's path, joined by ","; takes no path of its own.
    virtual void getDeviceInterfacePaths(uint64_t bufferSize, uint64_t* sizeNeeded, char* buffer) = 0;
};

}  // namespace qoswitchzr9
