// Exact-size UTF-16 <-> UTF-8 conversion of the shared code. Callers size the output with the
// length function first; the conversions throw the exceptions of dsc/exceptions.h.
#pragma once

#include <cstddef>

namespace qo::dsc {

inline constexpr const char* kWideToUtf8File = "qo\\dsc\\WideToUtf8";
inline constexpr const char* kUtf8ToWideFile = "qo\\dsc\\Utf8ToWide";

// UTF-8 bytes of a NUL-terminated text, every unit encoded on its own (a surrogate becomes a
// 3-byte sequence; pairs are not joined). Stops growing at SIZE_MAX.
std::size_t Utf8LengthOfWide(const char16_t* text) noexcept;
// Converts [first, last) into [out, outEnd); a unit that does not fit ends the conversion.
// Null out or out > outEnd: InvalidArgument (230); input left over: BufferOverflow (262).
// Returns the end of the bytes written.
char* WideToUtf8(const char16_t* first, const char16_t* last, char* out, char* outEnd);

// UTF-16 units of [first, last); 0 for a null or empty range. Accepts 1-byte, 2-byte (lead
// C2-DF) and 3-byte (lead E0-EF, after E0 at least A0) sequences only. Throws InvalidSequence:
// 61 bad lead or 2-byte sequence, 75 bad 3-byte sequence, 150 lead F0-FF, 171 a sequence that
// runs past last (found before its continuation bytes are read).
std::size_t Utf16LengthOfUtf8(const char* first, const char* last);
// Converts [first, last) into [out, outEnd), one unit per sequence, with the same checks.
// Null out or out > outEnd: InvalidArgument (272); input left over: BufferOverflow (298).
// Returns the end of the units written.
char16_t* Utf8ToWide(const char* first, const char* last, char16_t* out, char16_t* outEnd);

}  // namespace qo::dsc
