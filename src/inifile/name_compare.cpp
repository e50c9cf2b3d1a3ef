/*
 * Trims names, orders them and turns them into hash keys. Without case sensitivity, comparison and
 * key both trim first and then fold ASCII letters to upper case. The two must change together, or
 * an indexed lookup would disagree with a scan.
 */
#include "name_compare.h"

#include <algorithm>

namespace inifile {

std::string_view trimLeft(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size() && isWhiteSpace(text[begin])) {
    ++begin;
  }
  return text.substr(begin);
}

std::string_view trimRight(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0 && isWhiteSpace(text[end - 1])) {
    --end;
  }
  return text.substr(0, end);
}

namespace {
// One counter per thread, so counting needs no lock.
thread_local std::uint64_t gComparisons = 0;
}  // namespace

std::uint64_t nameComparisons() noexcept { return gComparisons; }

int compareNames(bool caseSensitive, std::string_view a, std::string_view b) noexcept {
  ++gComparisons;
  if (caseSensitive) {
    const int c = a.compare(b);  // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  a = trim(a);
  b = trim(b);
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char ca = toUpperAscii(a[i]);
    const unsigned char cb = toUpperAscii(b[i]);
    // Because letters fold upwards, '_' (0x5F) sorts after them; folding to lower case would put
    // it before them and change the order of sorted documents.
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  // When one name is the start of the other, the shorter comes first: "Key1" before "Key10".
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

std::string nameKey(bool caseSensitive, std::string_view name) {
  if (caseSensitive) {
    return std::string(name);
  }
  name = trim(name);
  std::string key(name.size(), '\0');
  std::transform(name.begin(), name.end(), key.begin(), [](char c) { return static_cast<char>(toUpperAscii(c)); });
  return key;
}

}  // namespace inifile
