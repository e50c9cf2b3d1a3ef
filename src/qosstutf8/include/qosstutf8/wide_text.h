// UTF-8 <-> UTF-16 text of the framework client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qosstutf8 {

// UTF-8 to UTF-16. A text longer than 0xFFFFFFFF bytes is cut at a character boundary first;
// an empty text gives an empty result. Invalid UTF-8 throws the conversion exceptions of qo::dsc.
std::u16string utf8ToWide(std::string_view text);
// UTF-16 to UTF-8 (every unit converted on its own, as the shared code does).
std::string wideToUtf8(std::u16string_view text);

}  // namespace qosstutf8
