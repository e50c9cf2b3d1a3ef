// Classifies one line of an INI file: comment, section header, item, or nothing usable.
#pragma once

#include <cstdint>
#include <string_view>

namespace inifile {

enum class LineKind { Skip, SectionHeader, Item };

struct ParsedLine {
  LineKind kind = LineKind::Skip;
  std::string_view name;   // section name or key
  std::string_view value;  // trimmed and unquoted value of an item
};

// Views point into `line`. Blank, comment and malformed lines give LineKind::Skip.
ParsedLine parseLine(std::string_view line, std::uint32_t parseFlags) noexcept;

// Removes one pair of enclosing quotes as the parse flags say.
std::string_view unquote(std::string_view value, std::uint32_t parseFlags) noexcept;

}  // namespace inifile
