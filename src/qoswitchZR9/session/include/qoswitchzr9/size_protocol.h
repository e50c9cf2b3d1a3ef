// The IVI size protocol of the exports over qozr9's size-needed protocol: an i32 buffer size is
// widened with its sign (a negative size means "copy everything"), and an export answers the size
// needed when the text did not fit, else 0.
#pragma once

#include <cstdint>
#include <string>

namespace qoswitchzr9 {

constexpr uint64_t widenSize(int32_t bufferSize) noexcept {
    return static_cast<uint64_t>(static_cast<int64_t>(bufferSize));
}

constexpr int32_t requiredSizeOrZero(uint64_t needed, int32_t bufferSize) noexcept {
    return bufferSize >= 0 && needed > static_cast<uint64_t>(bufferSize) ? static_cast<int32_t>(needed) : 0;
}

// sass::copyStringToBuffer with the widened size.
void copyToCaller(const std::string& text, int32_t bufferSize, uint64_t* needed, char* buffer);

// 0xBFFA0058 for a missing output buffer.
[[noreturn]] void raiseNullBuffer();

}  // namespace qoswitchzr9
