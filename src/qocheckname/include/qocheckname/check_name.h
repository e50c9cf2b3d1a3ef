// The validity rules of a device alias: at most 254 UTF-8 bytes, none of the refused ASCII
// characters, no space and no leading underscore.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoerr/status.h"

namespace qocheckname {

inline constexpr std::int32_t kErrorNullPointer = static_cast<std::int32_t>(0xBFFA9053u);
inline constexpr std::int32_t kErrorEmptyString = static_cast<std::int32_t>(0xBFFA9085u);
inline constexpr std::int32_t kErrorInvalidCharacter = static_cast<std::int32_t>(0xBFFA9061u);
inline constexpr std::int32_t kErrorLeadingUnderscore = static_cast<std::int32_t>(0xBFFA905Eu);
inline constexpr std::int32_t kErrorNameTooLong = static_cast<std::int32_t>(0xBFFA9172u);

inline constexpr std::size_t kMaximumNameLength = 254;

// Checks a NUL-terminated UTF-8 name (or null). A failed check sets the code by the set-code
// rule and writes its details; a status that already holds an error is left as it is.
void checkName(const char* name, qoerr::Status& status) noexcept;

// True when the byte is one of the refused characters (the space is not among them).
bool isInvalidCharacter(unsigned char byte) noexcept;

}  // namespace qocheckname
