// Text across the component boundary: UTF-16 and BSTRs outside, UTF-8 inside.
#pragma once

#include <oleauto.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sysapicpp {

// Surrogate pairs are joined; a lone surrogate is encoded on its own. Throws std::bad_alloc.
std::string toUtf8(const char16_t* first, const char16_t* last);
// A null BSTR (or text) is the empty text; a BSTR counts its own length (NULs included).
std::string toUtf8(BSTR text);
std::string toUtf8(const char16_t* text);
// Malformed sequences become U+FFFD. Throws std::bad_alloc.
std::u16string toUtf16(std::string_view text);

}  // namespace sysapicpp
