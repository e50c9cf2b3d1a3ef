// Joins runs of items "K Line1", "K Line2", ... into one item "K".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "inifile/inifile.h"

namespace inifile {

struct RunPart {
  std::size_t prefixLength;  // length of the key before " Line"
  std::int32_t number;
};

// The run number of a key whose first " Line" is followed by decimal digits up to its end
// (fitting an i32); nothing for any other key.
std::optional<RunPart> runPartOf(std::string_view key) noexcept;

// Joins every run of the section. Throws std::bad_alloc, leaving the section consistent
// (every run joined before the failure stays joined, the rest untouched).
void joinLineRuns(IniSection& section);

}  // namespace inifile
