/*
 * Converts between UTF-16 units and UTF-8 one unit at a time, without joining surrogate pairs. The
 * length functions let a caller size a buffer exactly before converting, and counting UTF-8 runs
 * the same strict decoder as converting it, so both reject the same input. The converters write no
 * terminator and return the end of what they wrote.
 */
#include "dsc/utf_conversion.h"

#include <cstdint>

#include "dsc/exceptions.h"

namespace qo::dsc {

using exception::throwAt;

namespace {

// Surrogates lie above 0x7FF and so take 3 bytes like other units in that range.
std::size_t encodedLength(char16_t unit) noexcept { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// Decodes one strict sequence at first (first != last); returns its unit and advances first.
char16_t decodeStrict(const char*& first, const char* last) {
    const auto lead = static_cast<unsigned char>(*first);
    if (lead < 0x80) {
        ++first;
        return lead;
    }
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms of
    // ASCII.
    if (lead < 0xC2) throwAt<exception::InvalidSequence>(kUtf8ToWideFile, 61);
    // Four-byte forms encode code points above 0xFFFF, which do not fit the single unit returned
    // here.
    if (lead >= 0xF0) throwAt<exception::InvalidSequence>(kUtf8ToWideFile, 150);
    const std::ptrdiff_t length = lead < 0xE0 ? 2 : 3;
    // Must come before first[1] and first[2] are read.
    if (last - first < length) throwAt<exception::InvalidSequence>(kUtf8ToWideFile, 171);
    const auto b1 = static_cast<unsigned char>(first[1]);
    if (length == 2) {
        if ((b1 & 0xC0) != 0x80) throwAt<exception::InvalidSequence>(kUtf8ToWideFile, 61);
        first += 2;
        return static_cast<char16_t>(((lead & 0x1F) << 6) | (b1 & 0x3F));
    }
    const auto b2 = static_cast<unsigned char>(first[2]);
    // After 0xE0, a second byte below 0xA0 would encode a value under 0x800, which has a shorter
    // form.
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (lead == 0xE0 && b1 < 0xA0)) {
        throwAt<exception::InvalidSequence>(kUtf8ToWideFile, 75);
    }
    first += 3;
    // For E2 82 AC this is 0x2000 | 0x80 | 0x2C = 0x20AC.
    return static_cast<char16_t>(((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

}  // namespace

std::size_t Utf8LengthOfWide(const char16_t* text) noexcept {
    std::size_t count = 0;
    if (text == nullptr) return 0;
    for (; *text != 0; ++text) {
        const std::size_t length = encodedLength(*text);
        // Saturates at SIZE_MAX instead of wrapping to a small length.
        count = count > SIZE_MAX - length ? SIZE_MAX : count + length;
    }
    return count;
}

char* WideToUtf8(const char16_t* first, const char16_t* last, char* out, char* outEnd) {
    if (out == nullptr || out > outEnd) throwAt<exception::InvalidArgument>(kWideToUtf8File, 230);
    if (first != nullptr) {
        for (; first < last && out < outEnd; ++first) {
            const char16_t unit = *first;
            const std::size_t length = encodedLength(unit);
            // Stops before a sequence that does not fit, so none is written in part; the check
            // after the loop then throws.
            if (static_cast<std::size_t>(outEnd - out) < length) break;
            if (length == 1) {
                *out++ = static_cast<char>(unit);
            } else if (length == 2) {
                *out++ = static_cast<char>(0xC0 | (unit >> 6));
                *out++ = static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                *out++ = static_cast<char>(0xE0 | (unit >> 12));
                *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
    }
    if (first != last) throwAt<exception::BufferOverflow>(kWideToUtf8File, 262);
    return out;
}

std::size_t Utf16LengthOfUtf8(const char* first, const char* last) {
    std::size_t count = 0;
    if (first == nullptr) return 0;
    while (first < last) {
        decodeStrict(first, last);
        ++count;
    }
    return count;
}

char16_t* Utf8ToWide(const char* first, const char* last, char16_t* out, char16_t* outEnd) {
    if (out == nullptr || out > outEnd) throwAt<exception::InvalidArgument>(kUtf8ToWideFile, 272);
    if (first != nullptr) {
        while (first < last && out < outEnd) *out++ = decodeStrict(first, last);
    }
    // Input left over means the output was full; units already written stay there.
    if (first != last) throwAt<exception::BufferOverflow>(kUtf8ToWideFile, 298);
    return out;
}

}  // namespace qo::dsc
