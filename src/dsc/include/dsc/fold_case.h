// Unicode full case folding for the case-insensitive comparison of UTF-8 names.
#pragma once

#include <cstdint>

namespace qo::dsc {

// Most code points one code point can fold to.
inline constexpr std::uint32_t kMaxFoldedCodePoints = 3;

// Writes the folding of codePoint to out[0..n) and returns n (1 to 3). Only the ranges
// Latin (U+0041..U+0232, U+1E00..U+1E9B), Roman numerals, circled letters, Latin ligatures and
// fullwidth capitals fold; every other code point is copied unchanged.
std::uint32_t foldCase(std::uint32_t codePoint, std::uint32_t out[kMaxFoldedCodePoints]) noexcept;

}  // namespace qo::dsc

// The same operation with C linkage, for callers that bind by name.
extern "C" std::uint32_t qo_dsc_foldCase(std::uint32_t codePoint, std::uint32_t out[3]) noexcept;
