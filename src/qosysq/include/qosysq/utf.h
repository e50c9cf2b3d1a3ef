// std::string forms of the UTF-8/UTF-16 conversions of qosstutf8 (the one implementation), for
// the system-query functions that work on standard strings. A refused allocation throws
// std::bad_alloc, which the status-style functions turn into their memory report.
#pragma once

#include <string>
#include <string_view>

namespace qosysq {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace qosysq
