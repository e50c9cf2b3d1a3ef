/*
 * Reads the topology, resource type and language from a DriverSetup text. parse declares the
 * accepted tags, runs the general parser over the trimmed text, fetches the values through valueOf
 * and maps the language to its number. The tags have to be declared before the text is parsed. The
 * status is checked after each parser call, so the first failure throws and no partial result is
 * returned.
 */
#include "sass/switch_driver_setup_parser.h"

#include <array>
#include <boost/algorithm/string/trim.hpp>
#include <string_view>

#include "qoerr/exception.h"
#include "qoslid/DriverSetupParser.h"

namespace sass {
namespace {

constexpr const char* kComponent = "qoswitchZR9";
constexpr std::int32_t kInvalidValue = static_cast<std::int32_t>(0xBFFA0010);

bool equalsNoCaseAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, so the outcome does not depend on the locale.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The declared tag's value in two calls: its size, then its text.
std::string valueOf(qoslid::DriverSetupParser& parser, const char* tag) {
    qoerr::Status status;
    bool found = false;
    const std::size_t size = parser.getString(tag, nullptr, 0, found, status);
    qoerr::Status::throwIfError(status);
    // An absent tag gives the empty string, which languageFromString later maps to 0.
    if (!found) return {};
    std::string buffer(size, '\0');
    const std::size_t length = parser.getString(tag, buffer.data(), size, found, status);
    qoerr::Status::throwIfError(status);
    // Cut to the length the second call reports, so spare null characters do not end up in the
    // value.
    buffer.resize(found ? length : 0);
    return buffer;
}

}  // namespace

SwitchDriverSetupParser::Result SwitchDriverSetupParser::parse(const char* driverSetup) {
    Result result;
    // Null means no setup and gives the defaults; it must be caught before a std::string is built
    // from it.
    if (driverSetup == nullptr) return result;
    const std::string trimmed = boost::algorithm::trim_copy(std::string(driverSetup));

    static constexpr std::array<const char*, 3> kTags = {"topology", "resourcetype", "language"};
    qoslid::DriverSetupParser parser;
    qoerr::Status status;
    for (const char* tag : kTags) {
        parser.addTag(tag, status);
        qoerr::Status::throwIfError(status);
    }
    parser.parse(trimmed.c_str(), true, status);
    qoerr::Status::throwIfError(status);
    result.topology = valueOf(parser, kTags[0]);
    result.resourceType = valueOf(parser, kTags[1]);
    result.language = languageFromString(valueOf(parser, kTags[2]));
    return result;
}

std::int32_t SwitchDriverSetupParser::languageFromString(const std::string& text) {
    if (text.empty()) return 0;
    // The position is the language number, so the order must stay: "jp" is at index 3 and gives 3.
    static constexpr std::array<const char*, 6> kLanguages = {"en", "fr", "de", "jp", "ko", "ch"};
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
        // The whole text must match, so "english" is not taken for "en".
        if (equalsNoCaseAscii(text, kLanguages[i])) return static_cast<std::int32_t>(i);
    }
    qoerr::ErrorReport(kInvalidValue, "vori_constants::ERR_INVALID_VALUE", kComponent)
        .usage("kUsageTypeInvalidString", text)
        .raise();
}

}  // namespace sass
