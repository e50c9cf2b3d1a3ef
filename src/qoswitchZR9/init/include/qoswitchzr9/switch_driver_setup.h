// What the opening of a session takes from the DriverSetup part of an IVI option string.
#pragma once

#include <cstdint>
#include <string>

namespace qoswitchzr9 {

struct SwitchDriverSetup {
    std::string topology;   // "" when absent
    std::int32_t language;  // 0 English ... 5 Simplified Chinese; 0 when absent
};

// The DriverSetup value of an option string ("" when there is none).
std::string driverSetupOf(const char* optionString);
// The switch's values of a DriverSetup value (null or empty: the defaults); a bad value throws the
// parser's error.
SwitchDriverSetup parseSwitchDriverSetup(const char* driverSetup);

}  // namespace qoswitchzr9
