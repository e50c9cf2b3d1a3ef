#include "line_runs.h"

#include <limits>
#include <string>

namespace inifile {

std::optional<RunPart> runPartOf(std::string_view key) noexcept {
  constexpr std::string_view kMarker = " Line";
  const std::size_t at = key.find(kMarker);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = key.substr(at + kMarker.size());
  if (digits.empty()) {
    return std::nullopt;
  }
  std::int64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
  }
  return RunPart{at, static_cast<std::int32_t>(number)};
}

void joinLineRuns(IniSection& section) {
  auto& items = section.items;
  // One pass that compacts as it goes: erasing each run's parts in place would cost quadratic
  // time for a section of many runs.
  std::size_t kept = 0;
  std::size_t first = 0;
  // Closes the gap left by the parts already joined (moves never throw), also when a join fails.
  const auto compact = [&] {
    for (; first < items.size(); ++first, ++kept) {
      if (kept != first) {
        items[kept] = std::move(items[first]);
      }
    }
    items.resize(kept);
  };
  try {
    while (first < items.size()) {
      const auto start = runPartOf(items[first]->key);
      std::size_t end = first + 1;
      if (start && start->number == 1) {
        std::size_t joinedLength = items[first]->value.size();
        while (end < items.size()) {
          const auto part = runPartOf(items[end]->key);
          if (!part || part->number == 1) {
            break;
          }
          joinedLength += items[end]->value.size();
          ++end;
        }
        // Build the new texts first so that running out of memory changes nothing of this run.
        std::string key = items[first]->key.substr(0, start->prefixLength);
        std::string value;
        value.reserve(joinedLength);
        for (std::size_t i = first; i < end; ++i) {
          value += items[i]->value;
        }
        items[first]->key = std::move(key);
        items[first]->value = std::move(value);
      }
      if (kept != first) {
        items[kept] = std::move(items[first]);
      }
      ++kept;
      first = end;
    }
  } catch (...) {
    compact();
    throw;
  }
  items.resize(kept);
}

}  // namespace inifile
