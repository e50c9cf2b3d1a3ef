// UTF-8 <-> UTF-16 as the system-query library converts text: no validation (the lead byte
// decides a sequence's length, a high surrogate takes the next unit), but never past the end:
// a sequence cut off by the end of the text is dropped.
#pragma once

#include <string>
#include <string_view>

namespace qosysq {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace qosysq
