// Small number formatters of the platform layer.
#pragma once

#include <cstdint>

namespace nQOAPAL000 {

// Room formatUnsigned may need: "36#" or "0x", 64 binary digits, terminator.
inline constexpr unsigned kFormatUnsignedBufferSize = 72;

// Base 16: "0x" and uppercase digits; base 10: digits; other bases: "<base>#" and digits.
// Returns the terminator's position.
char* formatUnsigned(char* buffer, uint64_t value, uint32_t base) noexcept;
// Decimal digits, no terminator; returns the end.
char* formatDecimal(uint32_t value, char* buffer) noexcept;
// Skips blanks and a leading "0x" (any case), then reads decimal digits only; overflow wraps.
uint32_t parseDecimal(const char* text) noexcept;

}  // namespace nQOAPAL000
