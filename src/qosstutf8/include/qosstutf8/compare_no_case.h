// Case-insensitive text comparison of the attribute framework.
#pragma once

#include <cstdint>
#include <string>

namespace atat {

// utf8_compareNoCase over the bytes of the two strings: negative, 0 or positive.
std::int32_t compareNoCase(const std::string& a, const std::string& b) noexcept;

}  // namespace atat
