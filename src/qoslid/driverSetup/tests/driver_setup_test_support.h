// What the DriverSetup tests read from a status.
#pragma once

#include <cstdint>
#include <string>

#include "qoerr/status.h"

namespace qoslid::test {

// The top bit is set, so the value is negative as a signed 32-bit code (-1074134964) and counts as
// an error.
inline constexpr std::int32_t kBadOptionValue = static_cast<std::int32_t>(0xBFFA004C);
inline constexpr std::int32_t kSoftwareFault = -52003;

inline std::string detailsOf(const qoerr::Status& status) {
    // The text may be null, from which a std::string must not be built.
    const char* text = status.text();
    return text == nullptr ? std::string() : std::string(text);
}

inline bool mentions(const qoerr::Status& status, const std::string& part) {
    return detailsOf(status).find(part) != std::string::npos;
}

}  // namespace qoslid::test
