/*
 * Converts text between UTF-8 and UTF-16 one code point at a time and appends the result to a
 * sink. Both directions decode a unit sequence into a 32-bit code point and encode that again; the
 * way to UTF-8 ends in appendUtf8. The loops share the status that the sink points to, and test it
 * before each code point, so an error stops the conversion and leaves the output written so far.
 */
#include "qosstutf8/utf_convert.h"

#include "qosstutf8/utf8_reader.h"

namespace qosstutf8 {

// The size of cp picks one to four bytes, the lead byte taking the top bits and each following
// byte six more. For example 0x20AC falls in the three-byte case and gives E2 82 AC.
void appendUtf8(std::uint32_t cp, qohtl::StringSink& output) noexcept {
    char bytes[4];
    std::uint64_t count;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        count = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        count = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
        count = 4;
    }
    qohtl::StringSink::write(bytes, count, output);
}

void utf8ToUtf16(const char* first, const char* last, WideSink& output) noexcept {
    qoerr::Status& status = *output.status;
    while (first != nullptr && first < last && !status.isError()) {
        std::uint32_t cp = Utf8Reader::next(first, last);
        // Larger values do not fit a surrogate pair, so they become the replacement character
        // before the split below.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // The 20 bits left after the subtraction are split in two halves of ten: 0x1F600
            // becomes 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            output.units->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)), status);
            output.units->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), status);
        } else {
            output.units->push_back(static_cast<char16_t>(cp), status);
        }
    }
}

void utf16ToUtf8(const char16_t* first, const char16_t* last, qohtl::StringSink& output) noexcept {
    while (first != nullptr && first < last && !output.status->isError()) {
        std::uint32_t cp = *first++;
        // first has already moved on, so it is compared with last again before the next unit is
        // looked at. A surrogate without its partner skips this branch and keeps its own value.
        if (cp >= 0xD800 && cp <= 0xDBFF && first < last && *first >= 0xDC00 && *first <= 0xDFFF) {
            // The reverse of the split above: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 =
            // 0x1F600.
            cp = (cp - 0xD800) * 0x400 + (*first++ - 0xDC00u) + 0x10000;
        }
        appendUtf8(cp, output);
    }
}

}  // namespace qosstutf8
