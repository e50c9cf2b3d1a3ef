// Escape processing of item values on their way out of IniGetRawString.
#pragma once

#include <string>
#include <string_view>

namespace inifile {

// "\n" line feed, "\t" tab, "\\" backslash, "\xHH" a byte, "\c" the character c; a trailing
// backslash is dropped. "\x" with fewer than two characters after it gives those characters as
// they stand (never reading past the value). Throws std::bad_alloc.
std::string unescapeValue(std::string_view value);

}  // namespace inifile
