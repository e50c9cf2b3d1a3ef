// Finding the DriverSetup value in an IVI option string, and its "Language" entry.
#include <algorithm>
#include <string_view>

#include "qoslid/DriverSetupParser.h"
#include "driver_setup_reports.h"
#include "driver_setup_text.h"

namespace qoslid {
namespace {

using detail::findNoCaseAscii;
using detail::kSetupBlanks;
using detail::trimBlanks;

constexpr std::string_view kDriverSetupName = "DriverSetup";
constexpr std::string_view kLanguageTag = "Language";

// Where the DriverSetup value stands in a trimmed option string.
struct DriverSetupSpan {
    bool present = false;
    std::size_t name = 0;   // first character of "DriverSetup" (0 for a bare value)
    std::size_t begin = 0;  // first character of the value
    std::size_t end = 0;    // one past the value: its ',' or the end
};

// Option separators and blanks only: an option string with no option in it.
bool holdsNoOption(std::string_view options) noexcept {
    for (const char c : options) {
        if (c != ',' && kSetupBlanks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

DriverSetupSpan locateDriverSetup(std::string_view options) noexcept {
    if (options.find('=') == std::string_view::npos) {
        // A bare DriverSetup value stands alone; separators alone carry none.
        if (holdsNoOption(options)) return {};
        return {true, 0, 0, options.size()};
    }
    const std::size_t name = findNoCaseAscii(options, kDriverSetupName);
    if (name == std::string_view::npos) return {};
    const std::size_t equals = options.find('=', name);
    if (equals == std::string_view::npos) return {};
    return {true, name, equals + 1, std::min(options.find(',', equals + 1), options.size())};
}

template <std::size_t Size>
void copyBounded(std::string_view text, std::array<char, Size>& buffer) noexcept {
    const std::size_t length = std::min(text.size(), Size - 1);
    std::copy_n(text.data(), length, buffer.data());
    buffer[length] = '\0';
}

bool onlySeparators(std::string_view text) noexcept {
    return text.find_first_not_of(std::string(kSetupBlanks) + ";") == std::string_view::npos;
}

bool isBlank(char c) noexcept { return kSetupBlanks.find(c) != std::string_view::npos; }

// The "Language" entry of a trimmed DriverSetup value: the first occurrence of the word counts only
// as a tag (blanks or ';' before it back to the previous ';' or the start, only blanks up to ':').
struct LanguageEntry {
    bool present = false;
    std::size_t begin = 0;     // the tag's first character
    std::size_t end = 0;       // one past the entry's ';', or the end
    std::string_view language;
};

LanguageEntry findLanguageEntry(std::string_view value) noexcept {
    const std::size_t tag = findNoCaseAscii(value, kLanguageTag);
    if (tag == std::string_view::npos) return {};
    std::size_t before = tag;
    while (before > 0 && isBlank(value[before - 1])) --before;
    if (before > 0 && value[before - 1] != ';') return {};
    std::size_t colon = tag + kLanguageTag.size();
    while (colon < value.size() && isBlank(value[colon])) ++colon;
    if (colon >= value.size() || value[colon] != ':') return {};
    const std::size_t separator = value.find(';', colon + 1);
    const std::size_t languageEnd = std::min(separator, value.size());
    return {true, tag, separator == std::string_view::npos ? value.size() : separator + 1,
            trimBlanks(value.substr(colon + 1, languageEnd - colon - 1))};
}

}  // namespace

void DriverSetupParser::extractDriverSetup(const char* optionString, std::string& driverSetup, qoerr::Status& status) {
    if (status.isError()) return;
    try {
        const std::string_view options = trimBlanks(optionString == nullptr ? std::string_view() : optionString);
        const DriverSetupSpan span = locateDriverSetup(options);
        driverSetup.assign(span.present ? options.substr(span.begin, span.end - span.begin) : std::string_view());
    } catch (const std::bad_alloc&) {
        detail::reportParserOutOfMemory(status);
    }
}

void DriverSetupParser::extractLanguage(const char* optionString, std::array<char, kLanguageBufferSize>& language,
                                        std::array<char, kOptionStringBufferSize>* options, qoerr::Status& status) {
    if (status.isError()) return;
    language.fill('\0');
    if (optionString == nullptr) {
        if (options != nullptr) options->fill('\0');
        return;
    }
    const std::string_view trimmed = trimBlanks(optionString);
    const DriverSetupSpan span = locateDriverSetup(trimmed);
    if (!span.present) {
        if (options != nullptr) copyBounded(trimmed, *options);
        return;
    }
    const std::string_view raw = trimmed.substr(span.begin, span.end - span.begin);
    const std::string_view value = trimBlanks(raw);
    const std::size_t valueOffset = span.begin + (value.empty() ? 0 : static_cast<std::size_t>(value.data() - raw.data()));
    const LanguageEntry entry = findLanguageEntry(value);
    if (entry.present) copyBounded(entry.language, language);
    if (options == nullptr) return;
    if (!entry.present) {
        copyBounded(trimmed, *options);
        return;
    }

    // The entry leaves the option string: the whole DriverSetup option when it held nothing else,
    // otherwise the entry up to its ';'. Options after the DriverSetup value stay.
    std::size_t cutBegin = valueOffset + entry.begin;
    std::size_t cutEnd = valueOffset + entry.end;
    if (onlySeparators(value.substr(0, entry.begin)) && onlySeparators(value.substr(entry.end))) {
        cutBegin = span.name;
        cutEnd = span.end < trimmed.size() ? span.end + 1 : trimmed.size();
    }
    const std::size_t kept = std::min(trimmed.size() - (cutEnd - cutBegin), kOptionStringBufferSize - 1);
    const std::size_t head = std::min(cutBegin, kept);
    std::copy_n(trimmed.data(), head, options->data());
    std::copy_n(trimmed.data() + cutEnd, kept - head, options->data() + head);
    (*options)[kept] = '\0';
}

}  // namespace qoslid
