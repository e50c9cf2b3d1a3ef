// The plug-in's translation call: one translator session per call, the retry ladder with the
// caller's flags, and the text delivered in UTF-8 or in the language's code page.
#pragma once

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"

namespace qovkl {

// Flag of the translation call: deliver the text in the code page of the language, not UTF-8.
inline constexpr std::uint32_t kDeliverInCodePage = 0x40000000;
// Bits of the language argument that carry the language index (0 English ... 5 Simplified Chinese).
inline constexpr std::uint32_t kLanguageMask = 0xFF;
// Bits of the language argument that carry the application-environment hint, handed to the
// translator scripts as their ade argument (the graphical-environment exports pass hint 1).
inline constexpr std::uint32_t kHintMask = 0xF00;
inline constexpr std::uint32_t kGraphicalEnvironmentHint = 0x100;

// Translates status with flags through the raw-text formatter inside a translator session of its
// own: the attempts of vklate, then the text converted into the code page of the language when
// flags has kDeliverInCodePage (a character the page lacks shows as '?'), then, when the
// translation (or the conversion) still failed, "\n\n" and the failure's JSON text appended.
// Nothing for code 0 or when error already holds an error. Never throws: failures are left in
// error; text then keeps what it held, followed by the failure's JSON text.
void vklateWithSession(const qoerr::Status& status, std::uint32_t languageArgument, std::uint32_t flags,
                       qohtl::BasicString* text, qoerr::Status& error) noexcept;

}  // namespace qovkl
