// The device-level operations that the exports by device name share: a string attribute read
// with the caller's size protocol or into a string handle of the graphical environment, and the
// connection text made of two channel names as the caller typed them.
#pragma once

#include <cstdint>
#include <string>

#include "gwrt.h"
#include "qoswitchzr9/Qozr9SessionlessWrapperInterface.h"

namespace qoswitchzr9 {

class Sessionless {
public:
    // The wrapper is borrowed.
    explicit Sessionless(Qozr9SessionlessWrapperInterface& device) noexcept : device_(&device) {}
    virtual ~Sessionless() = default;

    // One read with the caller's size and buffer; the size needed (length + 1) goes back through
    // bufferSize. A null bufferSize gives 0xBFFA0058.
    void getAttributeString(uint32_t attributeId, const char* channelName, uint32_t* bufferSize, char* buffer);
    // The value into the caller's string handle through the run time; an empty value leaves the
    // handle as it was. A handle the run time cannot write gives -52006.
    void getAttributeStringToHandle(uint32_t attributeId, const char* channelName, LStrHandle* value);

    // channel1 + "->" + channel2 verbatim; a null channel gives 0xBFFA0058.
    static std::string makeConnectionSpec(const char* channel1, const char* channel2);

private:
    Qozr9SessionlessWrapperInterface* device_;
};

}  // namespace qoswitchzr9
