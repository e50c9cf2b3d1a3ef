// The one UTF-8 decoder of the translator and the comparison of names.
#pragma once

#include <cstdint>

namespace qosstutf8 {

struct Utf8Reader {
    // The code point that starts at position (position < end), advancing position past it. The
    // lead byte decides the length (1 to 4 bytes); continuation bytes are not checked, and a
    // sequence cut short by end uses only the bytes present. A byte that cannot lead (a stray
    // continuation byte, 0xF8 and above) stands for itself as U+DC80..U+DCFF, so that it never
    // reads as the Latin-1 letter of the same value.
    static std::uint32_t next(const char*& position, const char* end) noexcept;
};

}  // namespace qosstutf8
