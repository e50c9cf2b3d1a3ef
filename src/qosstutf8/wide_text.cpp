/*
 * Converts whole strings between UTF-8 and UTF-16 in two passes: the first measures the result,
 * the second fills a string allocated at exactly that length. Empty input returns early with an
 * empty string.
 */
#include "qosstutf8/wide_text.h"

#include "dsc/utf_conversion.h"

namespace qosstutf8 {

namespace {

constexpr std::size_t kLongestText = 0xFFFFFFFFu;

// The longest prefix of at most kLongestText bytes that ends on a character boundary.
std::string_view cutAtBoundary(std::string_view text) noexcept {
    if (text.size() <= kLongestText) return text;
    // text[end] is the first byte left out, and it exists because the text is longer than end.
    // While it is a continuation byte the cut lies inside a character, so end moves back until
    // that character's lead byte is left out too.
    std::size_t end = kLongestText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::u16string utf8ToWide(std::string_view text) {
    text = cutAtBoundary(text);
    if (text.empty()) return {};
    const char* first = text.data();
    const char* last = first + text.size();
    std::u16string wide(qo::dsc::Utf16LengthOfUtf8(first, last), u'\0');
    qo::dsc::Utf8ToWide(first, last, wide.data(), wide.data() + wide.size());
    return wide;
}

std::string wideToUtf8(std::u16string_view text) {
    if (text.empty()) return {};
    // The length call receives only a pointer and needs a terminator to find the end, which a
    // string_view does not promise; the copy supplies it.
    const std::u16string terminated(text);
    std::string narrow(qo::dsc::Utf8LengthOfWide(terminated.c_str()), '\0');
    qo::dsc::WideToUtf8(terminated.data(), terminated.data() + terminated.size(), narrow.data(),
                        narrow.data() + narrow.size());
    return narrow;
}

}  // namespace qosstutf8
