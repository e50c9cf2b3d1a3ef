/*
 * Passes text to callers under the shared size rule and raises the common null-pointer error; a
 * size of -1 widens to 2^64 - 1, so no text exceeds it.
 */
#include "qoswitchzr9/size_protocol.h"

#include "qoerr/exception.h"
#include "qoswitchzr9/component.h"
#include "sass/string_utilities.h"

namespace qoswitchzr9 {

void copyToCaller(const std::string& text, int32_t bufferSize, uint64_t* needed, char* buffer) {
    sass::copyStringToBuffer(text, widenSize(bufferSize), needed, buffer);
}

void raiseNullBuffer() {
    qoerr::ErrorReport(static_cast<int32_t>(0xBFFA0058u), "ivierrors::ERR_NULL_POINTER", kComponent)
        .comment("NULL pointer received.")
        .raise();
}

}  // namespace qoswitchzr9
