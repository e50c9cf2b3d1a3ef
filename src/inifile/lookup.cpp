// Lookups of sections, items and values.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "inifile/inifile.h"
#include "name_compare.h"
#include "value_escapes.h"

namespace {

// A pool of this size is never shrunk, because 256 cannot exceed the needed size plus the slack of
// 1024.
constexpr std::size_t kMinimumPoolSize = 256;
constexpr std::size_t kPoolSlack = 1024;

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Position of the first match in order: through the read's index while it covers the range, by
// bisection when the range is sorted, else by a scan.
template <typename Range, typename NameOf>
std::size_t findByName(const Range& range, const IniNameIndex& index, bool bisect, bool caseSensitive,
                       std::string_view wanted, NameOf nameOf) {
  // The index counts as current while its recorded count equals the size of the range, so adding
  // or removing entries without rebuilding it turns it off. A miss in a current index is final and
  // skips the slower searches.
  if (index.built && index.count == range.size()) {
    try {
      const auto found = index.positions.find(inifile::nameKey(caseSensitive, wanted));
      if (found == index.positions.end()) {
        return kNotFound;
      }
      // A hit is checked against the range and the real name before it is used. If the entry at
      // that position now has another name, the search goes on below instead of returning a wrong
      // entry.
      if (found->second < range.size() &&
          inifile::compareNames(caseSensitive, wanted, nameOf(*range[found->second])) == 0) {
        return found->second;
      }
    } catch (const std::bad_alloc&) {
      // falls back to the scan below
    }
  }
  // Bisection needs the range ordered by compareNames under the same case setting. Among equal
  // names it returns whichever one it meets first, while the scan below returns the earliest.
  if (bisect) {
    std::size_t low = 0;
    std::size_t high = range.size();
    while (low < high) {
      // Written as low plus half the distance so that the sum cannot overflow.
      const std::size_t middle = low + (high - low) / 2;
      const int c = inifile::compareNames(caseSensitive, wanted, nameOf(*range[middle]));
      if (c == 0) {
        return middle;
      }
      if (c < 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return kNotFound;
  }
  for (std::size_t i = 0; i < range.size(); ++i) {
    if (inifile::compareNames(caseSensitive, wanted, nameOf(*range[i])) == 0) {
      return i;
    }
  }
  return kNotFound;
}

// The key becomes a string_view in the call below, which must not be built from a null pointer,
// hence the check first.
IniItem* findItem(const Ini& ini, const IniSection& section, const char* key) noexcept {
  if (key == nullptr) {
    return nullptr;
  }
  const std::size_t at = findByName(section.items, section.itemIndex, section.sorted, ini.caseSensitive, key,
                                    [](const IniItem& item) -> std::string_view { return item.key; });
  return at == kNotFound ? nullptr : section.items[at].get();
}

}  // namespace

IniSection* IniFindSection(Ini* ini, const char* sectionName) noexcept {
  if (ini == nullptr || sectionName == nullptr) {
    return nullptr;
  }
  // The last position found is tried first, which makes repeated lookups in one section cheap. It
  // is a position and not a pointer, so after sections were removed or replaced it is still
  // harmless: the bound and the name are both checked before use.
  if (ini->lastFound < ini->sections.size()) {
    IniSection* cached = ini->sections[ini->lastFound].get();
    if (inifile::compareNames(ini->caseSensitive, sectionName, cached->name) == 0) {
      return cached;
    }
  }
  const std::size_t at = findByName(ini->sections, ini->sectionIndex, ini->contentSorted, ini->caseSensitive, sectionName,
                                    [](const IniSection& section) -> std::string_view { return section.name; });
  if (at == kNotFound) {
    return nullptr;  // the last section found stays as it was
  }
  ini->lastFound = at;
  return ini->sections[at].get();
}

std::int32_t IniGetNumItems(Ini* ini, const char* sectionName) noexcept {
  const IniSection* section = IniFindSection(ini, sectionName);
  return section == nullptr ? 0 : static_cast<std::int32_t>(section->items.size());
}

std::int32_t IniGetNthItemName(Ini* ini, const char* sectionName, std::int32_t n, const char** name) noexcept {
  const IniSection* section = IniFindSection(ini, sectionName);
  // n counts from 1. The test for n < 1 must come before the cast, since a negative number would
  // turn into a huge unsigned one. On failure the caller's pointer is left as it was.
  if (section == nullptr || name == nullptr || n < 1 || static_cast<std::size_t>(n) > section->items.size()) {
    return 0;
  }
  *name = section->items[static_cast<std::size_t>(n) - 1]->key.c_str();
  return 1;
}

std::int32_t IniItemExists(Ini* ini, const char* sectionName, const char* key) noexcept {
  const IniSection* section = IniFindSection(ini, sectionName);
  return (section != nullptr && findItem(*ini, *section, key) != nullptr) ? 1 : 0;
}

std::int32_t IniGetRawString(Ini* ini, const char* sectionName, const char* key, const char** value) noexcept {
  if (value == nullptr) {
    return 0;
  }
  *value = nullptr;
  const IniSection* section = IniFindSection(ini, sectionName);
  const IniItem* item = section == nullptr ? nullptr : findItem(*ini, *section, key);
  if (item == nullptr) {
    return 0;
  }
  try {
    const std::string text = inifile::unescapeValue(item->value);
    const std::size_t needed = text.size() + 1;
    auto& pool = ini->stringPool;
    // The pool is replaced when it is too small or more than 1024 bytes too large. After a text of
    // 5000 bytes it holds 5001; a text of one byte then needs 2, and as 5001 > 1026 the pool goes
    // back to 256.
    if (needed > pool.size() || pool.size() > needed + kPoolSlack) {
      // The new buffer is built before the swap, so a failed allocation leaves the old pool
      // intact. Texts returned by earlier calls are overwritten or freed from here on, so callers
      // must copy what they want to keep.
      std::vector<char>(std::max(kMinimumPoolSize, needed)).swap(pool);
    }
    std::memcpy(pool.data(), text.c_str(), needed);
    *value = pool.data();
    return 1;
  } catch (const std::bad_alloc&) {
    return kIniErrorOutOfMemory;
  }
}
