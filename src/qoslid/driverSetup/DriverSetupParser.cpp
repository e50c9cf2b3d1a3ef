// Declaring tags, parsing a DriverSetup value and reading its values.
#include "qoslid/DriverSetupParser.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "driver_setup_reports.h"
#include "driver_setup_text.h"
#include "qoslid/SessionInformation.h"
#include "qosstutf8/utf8_compare.h"

namespace qoslid {
namespace {

using detail::equalsNoCaseAscii;
using detail::reportBadOptionValue;
using detail::reportParserMisuse;
using detail::reportParserOutOfMemory;
using detail::trimBlanks;

// A null pointer becomes an empty view, because building a string_view from null is undefined
// behaviour.
std::string_view viewOf(const char* text) noexcept { return text == nullptr ? std::string_view() : text; }

// Tags ignore case by the UTF-8 comparison, while the value words of getBoolean and
// getAutoCloseMode fold ASCII letters only.
bool sameTag(std::string_view a, std::string_view b) noexcept {
    return utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

// Decimal digits only; a value beyond the u64 range is refused rather than wrapped.
std::optional<std::uint64_t> parseDigits(std::string_view text) noexcept {
    // Without this test the loop would not run and empty text would read as 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. With value
        // 1844674407370955161, digit 5 gives the bound 1844674407370955161 and passes, reaching
        // the u64 maximum; digit 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// An optional leading '-', then digits whose value is below 2^63.
std::optional<std::int64_t> parseSigned(std::string_view text) noexcept {
    const bool negative = !text.empty() && text.front() == '-';
    // A lone '-' leaves empty text, which parseDigits refuses, as it does a second sign.
    if (negative) text.remove_prefix(1);
    const std::optional<std::uint64_t> magnitude = parseDigits(text);
    // One bound serves both signs: the cast and the negation below cannot overflow, and -2^63
    // itself is refused.
    if (!magnitude || *magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(*magnitude);
    return negative ? -value : value;
}

void reportNotInteger(const std::string& value, qoerr::Status& status) noexcept {
    status.clear();
    reportBadOptionValue(status, "kSidlNotInteger", value.c_str(), nullptr);
}

// Runs one operation; an allocation failure inside it becomes the status.
template <typename Operation>
void guarded(qoerr::Status& status, Operation&& operation) noexcept {
    // Only bad_alloc turns into a status. As guarded is noexcept, another exception leaving the
    // operation would end the program.
    try {
        operation();
    } catch (const std::bad_alloc&) {
        reportParserOutOfMemory(status);
    }
}

// std::in_range compares the true values even when the signedness differs, so nothing is cut off:
// 4294967296 gives no std::uint32_t instead of 0. An empty input stays empty, which lets a failed
// parse and a failed narrowing share one report.
template <typename Narrow, typename Wide>
std::optional<Narrow> narrowed(const std::optional<Wide>& wide) noexcept {
    if (!wide || !std::in_range<Narrow>(*wide)) return std::nullopt;
    return static_cast<Narrow>(*wide);
}

// The common road of the integer getters: no value until the tag is found and its text converts.
template <typename Integer, typename Lookup, typename Parse>
void readInteger(Integer& value, bool& found, qoerr::Status& status, Lookup&& lookup, Parse&& parse) noexcept {
    value = 0;
    found = false;
    if (status.isError()) return;
    guarded(status, [&] {
        // The lookup passed by the getters writes to the same found variable through its capture,
        // so the next test sees what valueOf set.
        const std::string* text = lookup();
        if (text == nullptr || !found) return;
        if (const std::optional<Integer> parsed = parse(*text)) {
            value = *parsed;
        } else {
            // The tag was present, so found stays true here and value stays 0; callers tell this
            // case from a real 0 by the status.
            reportNotInteger(*text, status);
        }
    });
}

}  // namespace

// Searches in order of insertion. The pointer refers into entries_, so use it before anything more
// is pushed there.
DriverSetupParser::Entry* DriverSetupParser::findEntry(const std::string& tag) noexcept {
    for (Entry& entry : entries_) {
        if (sameTag(entry.tag, tag)) return &entry;
    }
    return nullptr;
}

void DriverSetupParser::addTag(const char* tag, qoerr::Status& status) {
    if (status.isError()) return;
    guarded(status, [&] {
        std::string trimmed(trimBlanks(viewOf(tag)));
        if (trimmed.empty()) {
            reportParserMisuse(status, "An empty DriverSetup tag cannot be declared.");
        } else if (findEntry(trimmed) != nullptr) {
            reportParserMisuse(status, "A DriverSetup tag was declared twice.");
        } else {
            // The empty value marks a tag that is declared but not given; parseEntries and valueOf
            // both rely on that mark.
            entries_.push_back(Entry{std::move(trimmed), {}});
        }
    });
}

void DriverSetupParser::parse(const char* driverSetup, qoerr::Status& status) { parse(driverSetup, true, status); }

void DriverSetupParser::parse(const char* driverSetup, bool strict, qoerr::Status& status) {
    if (status.isError()) return;
    guarded(status, [&] {
        const std::string text(trimBlanks(viewOf(driverSetup)));
        // Blank or null text is a successful parse, even a strict one without declared tags, so
        // this test comes first. Getters then report declared tags as not found rather than as
        // misuse.
        if (text.empty()) {
            parsed_ = true;
            return;
        }
        if (strict && entries_.empty()) {
            reportParserMisuse(status, "A strict DriverSetup parse needs declared tags.");
            return;
        }
        // Both character tests look at the whole text before any entry is stored. '=' comes first,
        // so "a=b" is reported for its '=' and not for its missing ':'.
        if (text.find('=') != std::string::npos) {
            reportBadOptionValue(status, "kSidlSetupContainsEqual", nullptr, nullptr);
            return;
        }
        if (text.find(':') == std::string::npos) {
            reportBadOptionValue(status, "kSidlSetupNotParsed", nullptr, nullptr);
            return;
        }
        parseEntries(text, strict, status);
        // Set only after every entry was accepted; valueOf refuses to read until then.
        if (!status.isError()) parsed_ = true;
    });
}

void DriverSetupParser::parseEntries(const std::string& text, bool strict, qoerr::Status& status) {
    const std::string_view all(text);
    std::size_t position = 0;
    // Each round takes one "tag:value" and steps past its ';'. For "a:1;b:2" the first round has
    // colon 1 and end 3 and moves to 4; the second has colon 5 and end 7 and moves to 8, which
    // ends the loop. One trailing ';' is accepted, as position then equals the size, but
    // "a:1;;b:2" fails at the empty entry.
    while (position < all.size()) {
        const std::size_t colon = all.find(':', position);
        const std::size_t separator = all.find(';', position);
        // An entry ends at ';': a ':' beyond it belongs to the next entry.
        if (colon == std::string_view::npos || (separator != std::string_view::npos && separator < colon)) {
            reportBadOptionValue(status, nullptr, nullptr, "A DriverSetup entry has no ':'.");
            return;
        }
        // The search starts after the first ':', so later colons belong to the value: "a:b:c"
        // gives tag "a" and value "b:c". std::min turns npos into the end of the text.
        const std::size_t end = std::min(all.find(';', colon + 1), all.size());
        const std::string tag(trimBlanks(all.substr(position, colon - position)));
        const std::string value(trimBlanks(all.substr(colon + 1, end - colon - 1)));
        // An empty value must not be stored: the tag would look as if it had not been given, and a
        // repetition of it would go unnoticed.
        if (tag.empty() || value.empty()) {
            reportBadOptionValue(status, nullptr, nullptr,
                                 tag.empty() ? "A DriverSetup entry has no tag." : "A DriverSetup tag has no value.");
            return;
        }
        Entry* entry = findEntry(tag);
        if (entry == nullptr) {
            // A lenient parse adds the unknown tag instead, so it can be read later and its
            // repetition is still caught.
            if (strict) {
                reportBadOptionValue(status, "kSidlInvalidTag", tag.c_str(), nullptr);
                return;
            }
            entries_.push_back(Entry{tag, value});
        } else if (!entry->value.empty()) {
            // Names match without case, so "A:1;a:2" ends here. Values also stay from one parse to
            // the next, so a tag filled by an earlier parse on the same object counts as repeated.
            reportBadOptionValue(status, "kSidlRepeatedTag", nullptr, tag.c_str());
            return;
        } else {
            entry->value = value;
        }
        position = end + 1;
    }
}

// Null means an error, either already present or reported here. A declared tag without a value
// gives a non-null pointer with found false and no error, so callers test both.
const std::string* DriverSetupParser::valueOf(const char* tag, bool& found, qoerr::Status& status) {
    found = false;
    if (status.isError()) return nullptr;
    if (!parsed_) {
        reportParserMisuse(status, "A DriverSetup value was read before a successful parse.");
        return nullptr;
    }
    // Building the search string may allocate, which is why the getters call this inside guarded.
    const Entry* entry = findEntry(std::string(trimBlanks(viewOf(tag))));
    if (entry == nullptr) {
        reportParserMisuse(status, "A DriverSetup value was read for an undeclared tag.");
        return nullptr;
    }
    found = !entry->value.empty();
    return &entry->value;
}

std::size_t DriverSetupParser::getString(const char* tag, char* buffer, std::size_t bufferSize, bool& found,
                                         qoerr::Status& status) {
    found = false;
    std::size_t result = 0;
    if (status.isError()) return 0;
    guarded(status, [&] {
        const std::string* value = valueOf(tag, found, status);
        if (value == nullptr || !found) return;
        // The result has two meanings. With value "abc", a buffer of 4 receives the text and its
        // terminator and the result is 3; a buffer of 3 stays untouched and the result is 4, the
        // size needed. A null buffer also asks for the size, and 0 means not found or an error.
        if (buffer != nullptr && value->size() < bufferSize) {
            std::memcpy(buffer, value->c_str(), value->size() + 1);
            result = value->size();
        } else {
            result = value->size() + 1;
        }
    });
    return result;
}

void DriverSetupParser::getUInt64(const char* tag, std::uint64_t& value, bool& found, qoerr::Status& status) {
    readInteger(value, found, status, [&] { return valueOf(tag, found, status); }, parseDigits);
}

void DriverSetupParser::getUInt32(const char* tag, std::uint32_t& value, bool& found, qoerr::Status& status) {
    readInteger(value, found, status, [&] { return valueOf(tag, found, status); },
                [](std::string_view text) { return narrowed<std::uint32_t>(parseDigits(text)); });
}

void DriverSetupParser::getInt64(const char* tag, std::int64_t& value, bool& found, qoerr::Status& status) {
    readInteger(value, found, status, [&] { return valueOf(tag, found, status); }, parseSigned);
}

void DriverSetupParser::getInt32(const char* tag, std::int32_t& value, bool& found, qoerr::Status& status) {
    // The range check follows the sign, so -2147483648 is accepted and 2147483648 is refused.
    readInteger(value, found, status, [&] { return valueOf(tag, found, status); },
                [](std::string_view text) { return narrowed<std::int32_t>(parseSigned(text)); });
}

void DriverSetupParser::getBoolean(const char* tag, bool& value, bool& found, qoerr::Status& status) {
    value = false;
    found = false;
    if (status.isError()) return;
    guarded(status, [&] {
        const std::string* text = valueOf(tag, found, status);
        if (text == nullptr || !found) return;
        for (const char* word : {"1", "VI_TRUE", "true"}) {
            if (equalsNoCaseAscii(*text, word)) {
                value = true;
                return;
            }
        }
        // value is already false, so a match only has to return before the report below.
        for (const char* word : {"0", "VI_FALSE", "false"}) {
            if (equalsNoCaseAscii(*text, word)) return;
        }
        status.clear();
        reportBadOptionValue(status, "kSidlNotBoolean", text->c_str(), nullptr);
    });
}

void DriverSetupParser::getAutoCloseMode(const char* tag, std::int32_t& mode, bool& found, qoerr::Status& status) {
    // This default also remains when the tag is absent or its word is unknown, so mode holds a
    // valid choice on every path.
    mode = kAutoCloseSameProcess;
    found = false;
    if (status.isError()) return;
    guarded(status, [&] {
        const std::string* text = valueOf(tag, found, status);
        if (text == nullptr || !found) return;
        static constexpr struct {
            const char* word;
            AutoCloseMode mode;
        } kModes[] = {{"Never", kAutoCloseNever}, {"SameProcess", kAutoCloseSameProcess}, {"AnyProcess", kAutoCloseAnyProcess}};
        for (const auto& candidate : kModes) {
            if (equalsNoCaseAscii(*text, candidate.word)) {
                mode = candidate.mode;
                return;
            }
        }
        // The joined text is a temporary that lives until the call returns; building it may throw,
        // which guarded catches.
        reportBadOptionValue(status, nullptr, nullptr, ("Unknown auto-close mode: " + *text).c_str());
    });
}

}  // namespace qoslid
