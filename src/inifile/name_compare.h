// White space, trimming and the document's name comparison. ASCII only, so no byte is ever
// handed to the C library's classification functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inifile {

// The C-locale white space set (line ends included, though they never reach stored texts).
constexpr bool isWhiteSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\n' || c == '\r';
}

constexpr unsigned char toUpperAscii(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}

std::string_view trimLeft(std::string_view text) noexcept;
std::string_view trimRight(std::string_view text) noexcept;
inline std::string_view trim(std::string_view text) noexcept { return trimRight(trimLeft(text)); }

// <0, 0 or >0. Case-sensitive: unsigned bytes. Otherwise letters compare as upper case and white
// space around either text is ignored. Stored names carry no surrounding white space, so for every
// comparison against a stored name this equals the rule "skip leading blanks, compare upper case,
// equal when the longer one has only white space left", and it is a strict order for sorting.
int compareNames(bool caseSensitive, std::string_view a, std::string_view b) noexcept;

// How many times compareNames ran in this thread: lets tests see how lookups scale.
std::uint64_t nameComparisons() noexcept;

// A text equal for exactly the names compareNames finds equal: the key of hashed name indexes.
std::string nameKey(bool caseSensitive, std::string_view name);

}  // namespace inifile
