// Text helpers of the DriverSetup grammar.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qoslid::detail {

// The characters a DriverSetup tag, value or option string is trimmed of.
inline constexpr std::string_view kSetupBlanks = " \t\r\n";

inline std::string_view trimBlanks(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(kSetupBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kSetupBlanks);
    return text.substr(first, last - first + 1);
}

inline char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsNoCaseAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// First position at or after from where word occurs without regard to ASCII case; npos if none.
inline std::size_t findNoCaseAscii(std::string_view text, std::string_view word, std::size_t from = 0) noexcept {
    if (word.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        if (equalsNoCaseAscii(text.substr(i, word.size()), word)) return i;
    }
    return std::string_view::npos;
}

}  // namespace qoslid::detail
