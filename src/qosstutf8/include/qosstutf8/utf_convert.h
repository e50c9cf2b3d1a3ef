// UTF-8 / UTF-16 conversion into the translator's status-reporting containers.
#pragma once

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qohtl/vector.h"

namespace qosstutf8 {

// A UTF-16 vector with the status its growth reports into.
struct WideSink {
    qohtl::Vector<char16_t>* units;
    qoerr::Status* status;
};

// Appends the UTF-8 form of a code point (1 to 4 bytes, surrogates and values above 0x10FFFF
// encoded the same way, unchecked).
void appendUtf8(std::uint32_t codePoint, qohtl::StringSink& output) noexcept;

// Appends the UTF-16 form of [first, last) decoded by Utf8Reader::next; code points from
// 0x10000 become surrogate pairs (above 0x10FFFF: U+FFFD). Nothing under an error status.
void utf8ToUtf16(const char* first, const char* last, WideSink& output) noexcept;

// Appends the UTF-8 form of [first, last): a high surrogate followed by a low one is joined
// into one code point; any other unit (a lone surrogate too, even the last unit) is encoded on
// its own. Nothing under an error status.
void utf16ToUtf8(const char16_t* first, const char16_t* last, qohtl::StringSink& output) noexcept;

}  // namespace qosstutf8
