// Case-insensitive comparison of UTF-8 texts (Unicode full case folding of qo::dsc::foldCase).
#pragma once

#include <cstdint>

// Compares [first1, last1) with [first2, last2): -1, 0 or 1, ignoring letter case. Byte-equal
// texts are equal at once; otherwise the folded code points are compared one by one and a text
// that ends first orders first. Malformed UTF-8 is compared as well (never fails, never reads
// outside the ranges, allocates nothing).
std::int32_t utf8_compareNoCase(const char* first1, const char* last1, const char* first2,
                                const char* last2) noexcept;
