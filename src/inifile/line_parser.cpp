/*
 * Cuts one line into views without copying any text. parseLine drops leading white space and lets
 * the first character decide: ";" is skipped, "[" goes to parseHeader and the rest to parseItem,
 * which finds the separator, trims around it and unquotes the value last.
 */
#include "line_parser.h"

#include "inifile/inifile.h"
#include "name_compare.h"

namespace inifile {
namespace {

ParsedLine parseHeader(std::string_view rest) noexcept {
  // `rest` starts after the "[".
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    return {};
  }
  const std::string_view name = trim(rest.substr(0, close));
  if (name.empty()) {
    return {};
  }
  return {LineKind::SectionHeader, name, {}};
}

ParsedLine parseItem(std::string_view line, std::uint32_t parseFlags) noexcept {
  std::size_t separator = line.find('=');
  std::size_t separatorLength = 1;
  if ((parseFlags & kIniColonSeparator) != 0) {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && (separator == std::string_view::npos || colon < separator)) {
      separator = colon;
      // The earlier separator wins: "a:=b" splits at the colon with length 2 and gives b, while
      // "a=b:c" still splits at "=".
      separatorLength = (colon + 1 < line.size() && line[colon + 1] == '=') ? 2 : 1;
    }
  }
  if (separator == std::string_view::npos) {
    return {};
  }
  const std::string_view key = trimRight(line.substr(0, separator));
  if (key.empty()) {
    return {};
  }
  const std::string_view value = trim(line.substr(separator + separatorLength));
  // Tested before unquoting, so key="" becomes an item even without the flag.
  if (value.empty() && (parseFlags & kIniKeepEmptyValues) == 0) {
    return {};
  }
  return {LineKind::Item, key, unquote(value, parseFlags)};
}

}  // namespace

std::string_view unquote(std::string_view value, std::uint32_t parseFlags) noexcept {
  // A lone quote is both first and last character, and size() - 2 would wrap around.
  if (value.size() < 2) {
    return value;
  }
  const auto enclosedIn = [&](char quote) { return value.front() == quote && value.back() == quote; };
  if (((parseFlags & kIniStripDoubleQuotes) != 0 && enclosedIn('"')) ||
      ((parseFlags & kIniStripSingleQuotes) != 0 && enclosedIn('\''))) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

ParsedLine parseLine(std::string_view line, std::uint32_t parseFlags) noexcept {
  line = trimLeft(line);
  if (line.empty() || line.front() == ';') {
    return {};
  }
  if (line.front() == '[') {
    return parseHeader(line.substr(1));
  }
  return parseItem(line, parseFlags);
}

}  // namespace inifile
