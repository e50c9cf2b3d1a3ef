/*
 * Turns backslash escapes in an item value into the characters they stand for, in one pass from
 * left to right, with the result built in a separate string.
 */
#include "value_escapes.h"

namespace inifile {
namespace {

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;  // no digit: still counts, as the original files expect
}

}  // namespace

std::string unescapeValue(std::string_view value) {
  std::string out;
  // No escape yields more characters than it takes up, so this one reservation is enough.
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == value.size()) {
      break;  // trailing backslash
    }
    const char escaped = value[++i];
    switch (escaped) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x':
        if (i + 2 < value.size()) {
          // A non-digit enters the sum as -1 and the mask keeps one byte: "4G" gives 16 * 4 - 1 =
          // 63, "ZZ" gives -17, which becomes 0xEF.
          const int byte = 16 * hexDigit(value[i + 1]) + hexDigit(value[i + 2]);
          out.push_back(static_cast<char>(static_cast<unsigned char>(byte & 0xFF)));
          i += 2;
        } else {
          out.push_back('x');
        }
        break;
      default:
        out.push_back(escaped);
        break;
    }
  }
  return out;
}

}  // namespace inifile
