// What both directions of the code-page conversion share: their result codes, the code page whose
// conversion refuses the usual flags, and the ASCII texts that pass through unchanged.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qosstutf8 {

inline constexpr std::int32_t kInvalidSequence = -52027;
inline constexpr std::int32_t kMemoryFull = -52000;
inline constexpr UINT kGb18030 = 54936;

inline bool isAscii(const char* text, std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace qosstutf8
