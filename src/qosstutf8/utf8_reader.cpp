/*
 * Decodes one code point per call and moves the caller's position past the bytes used, at least
 * one, so a loop over malformed text still ends.
 */
#include "qosstutf8/utf8_reader.h"

namespace qosstutf8 {

std::uint32_t Utf8Reader::next(const char*& position, const char* end) noexcept {
    const auto lead = static_cast<unsigned char>(*position++);
    std::uint32_t codePoint;
    int continuation;
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        codePoint = lead & 0x1Fu;
        continuation = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        codePoint = lead & 0x0Fu;
        continuation = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        codePoint = lead & 0x07u;
        continuation = 3;
    } else {
        // A stray 0xB5 becomes U+DCB5, not U+00B5.
        return 0xDC00u + lead;
    }
    // E2 82 at the end gives (2 << 6) | 2 = 0x82.
    for (; continuation > 0 && position != end; --continuation) {
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(*position++) & 0x3Fu);
    }
    return codePoint;
}

}  // namespace qosstutf8
