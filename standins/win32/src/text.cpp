/*
 * Converts text between UTF-16, UTF-8 and Windows-1252 and compares UTF-16 text without regard to
 * case. Both directions of the ANSI conversion use one table for bytes 0x80-0x9F, so they stay
 * inverse to each other. The comparisons fold one code unit at a time through upcase16, without
 * locale or surrogate handling. No function keeps state between calls.
 */
#include "text.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

namespace standin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F; 0 marks the five unassigned bytes (mapped to the C1 controls,
// as Windows does).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  auto append = std::back_inserter(out);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    utf8::append(c, append);
  }
  return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
  std::string valid;
  // The checked utf8to16 throws on malformed input, so invalid sequences must be replaced first.
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), kReplacement);
  std::u16string out;
  utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
  return out;
}

std::u16string utf16FromAnsi(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char byte : text) {
    if (byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] != 0) {
      out.push_back(kCp1252High[byte - 0x80]);
    } else {
      out.push_back(byte);
    }
  }
  return out;
}

std::string ansiFromUtf16(std::u16string_view text, bool* usedDefault, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    bool mapped = false;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      mapped = true;
    } else {
      for (unsigned k = 0; k < 32; ++k) {
        // A zero entry stands for its own C1 control: k = 1 makes U+0081 map back to byte 0x81.
        // U+0080 has no byte, because slot 0 holds the euro sign.
        const char16_t target = kCp1252High[k] != 0 ? kCp1252High[k] : static_cast<char16_t>(0x80 + k);
        if (target == c) {
          out.push_back(static_cast<char>(0x80 + k));
          mapped = true;
          break;
        }
      }
    }
    if (!mapped) {
      out.push_back(replacement);
      // Set but never cleared here, so the caller must initialise the flag to false.
      if (usedDefault != nullptr) *usedDefault = true;
      // A surrogate pair is one character.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    }
  }
  return out;
}

std::size_t length16(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

char16_t upcase16(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // 0xF7 is the division sign, not a letter; subtracting 0x20 would turn it into the
  // multiplication sign.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  // Final sigma (0x3C2) is left alone, as 0x3A2 is not an assigned letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

int compareNoCase16(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = upcase16(a[i]);
    const char16_t y = upcase16(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With a common prefix the shorter text sorts first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool equalNoCase16(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so texts of different lengths can be rejected before
  // comparing.
  return a.size() == b.size() && compareNoCase16(a, b) == 0;
}

}  // namespace standin
