/*
 * Text helpers for trimming, comma lists, the size-then-copy handover of strings to callers, and
 * the check for an absent channel name. The two splitters share the same trimming but differ on
 * empty pieces: one raises the caller's error code, the other drops them. They keep no state
 * between calls.
 */
#include "sass/string_utilities.h"

#include <qoerr/exception.h>

#include <algorithm>
#include <cstring>
#include <locale>

namespace sass {
namespace {

constexpr std::int32_t kErrNullPointer = static_cast<std::int32_t>(0xBFFA0058);
constexpr std::int32_t kErrInvalidValue = static_cast<std::int32_t>(0xBFFA0010);

}  // namespace

std::string trimWhiteSpace(const std::string& text) {
    // One facet look-up per call, not one per character.
    const std::locale locale;
    // The facet reference is valid only while a locale object holds the facet, so the local locale
    // must outlive its use in the lambda.
    const auto& classify = std::use_facet<std::ctype<char>>(locale);
    const auto isSpace = [&classify](char c) { return classify.is(std::ctype_base::space, c); };
    const auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at begin, so all-blank text gives begin == end and an empty
    // string. For " a " begin is 1 and base() gives 2, one past the 'a'.
    const auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

void copyStringToBuffer(const std::string& text, std::uint64_t bufferSize, std::uint64_t* bufferSizeNeeded,
                        char* buffer) {
    if (bufferSizeNeeded == nullptr) {
        qoerr::ErrorReport(kErrNullPointer, "vori_constants::ERR_NULL_POINTER")
            .comment("bufferSizeNeeded ptr is null")
            .raise();
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(text.size()) + 1;
    *bufferSizeNeeded = needed;
    // The size is already written by now, so a caller may pass a null buffer with size 0 to learn
    // how much to allocate.
    if (bufferSize == 0) {
        return;
    }
    if (buffer == nullptr) {
        qoerr::ErrorReport(kErrNullPointer, "vori_constants::ERR_NULL_POINTER").comment("Buffer is null").raise();
    }
    // At least 1, since both operands are, so n - 1 below cannot wrap. "ABC" with size 2 gives n =
    // 2 and leaves "A"; with size 10 it gives n = 4 and later bytes stay untouched. Truncation
    // raises nothing; callers detect it by comparing the sizes.
    const std::size_t n = static_cast<std::size_t>(std::min(needed, bufferSize));
    // strncpy semantics: a NUL inside the text ends the copy and the rest of n is zero-filled.
    std::strncpy(buffer, text.c_str(), n);
    buffer[n - 1] = '\0';
}

std::vector<std::string> splitCommaSeparated(const std::string& text, std::uint32_t errorCode) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::string piece = trimWhiteSpace(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                                        : comma - start));
        // Also catches empty text and a trailing comma: after "a," start equals the length, and
        // substr yields one last empty piece.
        if (piece.empty()) {
            qoerr::ErrorReport(static_cast<std::int32_t>(errorCode), "errorCode")
                .comment("Extra commas found in input")
                .elaboration("sass_kAuxTermExtraCommas")
                .raise();
        }
        pieces.push_back(std::move(piece));
        if (comma == std::string::npos) {
            return pieces;
        }
        start = comma + 1;
    }
}

std::vector<std::string> tokenizeCommaList(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Clamping a missing comma to the text's length makes the next start length + 1, which
        // ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = trimWhiteSpace(text.substr(start, comma - start));
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
        start = comma + 1;
    }
    return pieces;
}

void validateEmptyChannelName(const char* channelName) {
    if (channelName == nullptr || *channelName == '\0') {
        return;
    }
    qoerr::ErrorReport(kErrInvalidValue, "vori_constants::ERR_INVALID_VALUE")
        .usage("kUsageTypeInvalidString", channelName)
        .raise();
}

}  // namespace sass
