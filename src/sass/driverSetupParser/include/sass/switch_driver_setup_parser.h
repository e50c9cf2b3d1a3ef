// The DriverSetup values the switch plug-in accepts: "topology", "resourcetype" and "language".
#pragma once

#include <cstdint>
#include <string>

namespace sass {

class SwitchDriverSetupParser {
public:
    struct Result {
        std::string topology;      // "" when absent
        std::string resourceType;  // "" when absent; read, acted on by nothing
        std::int32_t language = 0; // 0 English, 1 French, 2 German, 3 Japanese, 4 Korean, 5 Simplified Chinese
    };

    // Parses a DriverSetup value (may be null) strictly; throws qoerr::Exception on a grammar error,
    // an unknown or repeated tag, or an unknown language.
    static Result parse(const char* driverSetup);
    // "" 0, then "en", "fr", "de", "jp", "ko", "ch" without regard to ASCII case; anything else
    // throws 0xBFFA0010.
    static std::int32_t languageFromString(const std::string& text);
};

}  // namespace sass
