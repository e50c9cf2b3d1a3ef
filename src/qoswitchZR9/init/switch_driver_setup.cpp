// INTERIM: a minimal reading of the DriverSetup value until the plug-in's DriverSetup parsers are
// merged; then these two functions hand over to qoslid::getDriverSetupString and
// sass::SwitchDriverSetupParser::parse.
#include "qoswitchzr9/switch_driver_setup.h"

#include <algorithm>
#include <cctype>

#include "qoerr/exception.h"
#include "qoswitchzr9/component.h"

namespace qoswitchzr9 {

namespace {

// All-blank text returns before the second search, so the length is computed only when a non-blank
// character exists. For " a b " the first hit is 1 and the last 3, giving length 3 and "a b".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The lambda takes unsigned char because std::tolower is undefined for negative char values. The
// length stays the same, so a position found in the lowered copy is valid in the original text.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

[[noreturn]] void raiseBadValue() {
    qoerr::raiseError(static_cast<std::int32_t>(0xBFFA004Cu), "ivierrors::ERR_BAD_OPTION_VALUE", kComponent);
}

}  // namespace

// Text without '=' is taken whole as the setup value. Otherwise the key is found in any letter
// case: "Simulate=1,DriverSetup=Topology:A" yields "Topology:A", and text that lacks the key
// yields an empty string.
std::string driverSetupOf(const char* optionString) {
    const std::string text = trimmed(optionString == nullptr ? "" : optionString);
    if (text.find('=') == std::string::npos) return text;
    const std::size_t key = lower(text).find("driversetup");
    if (key == std::string::npos) return {};
    const std::size_t equals = text.find('=', key);
    if (equals == std::string::npos) return {};
    const std::size_t end = text.find(',', equals);
    return text.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
}

SwitchDriverSetup parseSwitchDriverSetup(const char* driverSetup) {
    SwitchDriverSetup result{"", 0};
    const std::string text = trimmed(driverSetup == nullptr ? "" : driverSetup);
    std::size_t start = 0;
    while (start < text.size()) {
        // A missing ';' gives npos, which min reduces to the text size, so the last entry ends the
        // loop. A trailing ';' is accepted, but an empty entry between two semicolons has no colon
        // and raises.
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) raiseBadValue();
        const std::string tag = lower(trimmed(entry.substr(0, colon)));
        // Only the first colon separates tag from value, so a value may itself contain colons.
        const std::string value = trimmed(entry.substr(colon + 1));
        if (tag == "topology") {
            result.topology = value;
        } else if (tag == "language") {
            static const char* const kLanguages[] = {"en", "fr", "de", "jp", "ko", "ch"};
            // The position in the table becomes the language number, so "DE" gives 2. An unknown
            // or empty value raises.
            const auto* found = std::find(std::begin(kLanguages), std::end(kLanguages), lower(value));
            if (found == std::end(kLanguages)) raiseBadValue();
            result.language = static_cast<std::int32_t>(found - std::begin(kLanguages));
        } else if (tag != "resourcetype") {
            raiseBadValue();
        }
    }
    return result;
}

}  // namespace qoswitchzr9
