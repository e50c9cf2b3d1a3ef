/*
 * Reads string attributes of a sessionless device into a caller's buffer or a runtime string
 * handle, and joins two channel names into a connection spec. Both readers rely on the needed size
 * that the device reports; the handle form counts the terminator in it and asks twice, first for
 * the size and then for the text.
 */
#include "qoswitchzr9/Sessionless.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "qoerr/exception.h"
#include "qoswitchzr9/component.h"
#include "qoswitchzr9/gwrt_binding.h"
#include "qoswitchzr9/size_protocol.h"

namespace qoswitchzr9 {

namespace {

[[noreturn]] void raiseHandleNotWritten(MgErr result) {
    qoerr::ErrorReport(kRuntimeMissing, "qoapalerr_resourceNotFound", kComponent)
        .member("gwrt_debug", "LStrFromPtr failed")
        .member("mgerr", static_cast<int32_t>(result))
        .raise();
}

}  // namespace

// bufferSize holds the capacity on entry and the needed size on return, capped at the 32-bit
// maximum.
void Sessionless::getAttributeString(uint32_t attributeId, const char* channelName, uint32_t* bufferSize,
                                     char* buffer) {
    if (bufferSize == nullptr) raiseNullBuffer();
    uint64_t needed = 0;
    device_->getAttributeString(channelName, attributeId, *bufferSize, &needed, buffer);
    *bufferSize = static_cast<uint32_t>(std::min<uint64_t>(needed, std::numeric_limits<uint32_t>::max()));
}

void Sessionless::getAttributeStringToHandle(uint32_t attributeId, const char* channelName, LStrHandle* value) {
    uint64_t needed = 0;
    // Capacity 0 with a null buffer asks for the size alone.
    device_->getAttributeString(channelName, attributeId, 0, &needed, nullptr);
    if (needed == 0) return;
    std::vector<char> text(needed, '\0');
    device_->getAttributeString(channelName, attributeId, text.size(), &needed, text.data());
    if (needed == 0) return;  // emptied between the two reads
    // The value may have grown between the two reads: only what the buffer holds is written.
    const uint64_t length = std::min<uint64_t>(needed, text.size()) - 1;
    // The terminator is not written: "abc" needs 4 and gives length 3. An empty text needs 1 and
    // returns here with the handle untouched.
    if (length == 0) return;
    const MgErr result = qoswitchzr9::LStrFromPtr(value, static_cast<int32_t>(std::min<uint64_t>(length, INT32_MAX)), text.data());
    if (result != 0) raiseHandleNotWritten(result);
}

std::string Sessionless::makeConnectionSpec(const char* channel1, const char* channel2) {
    // Tested first because building a std::string from null is undefined. Empty names pass, so ""
    // and "b" give "->b".
    if (channel1 == nullptr || channel2 == nullptr) raiseNullBuffer();
    return std::string(channel1) + "->" + channel2;
}

}  // namespace qoswitchzr9
