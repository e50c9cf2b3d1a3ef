// Text conversions used inside the stand-in (UTF-8, UTF-16 and the ANSI code page).
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace standin {

// The ANSI code page of the stand-in machine (Windows-1252, as on a Western-European Windows).
inline constexpr UINT kAnsiCodePage = 1252;

// Lone surrogates and invalid bytes become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);
std::u16string utf16FromUtf8(std::string_view text);
// ANSI (code page 1252) and UTF-16; characters without an ANSI form become the replacement.
std::u16string utf16FromAnsi(std::string_view text);
std::string ansiFromUtf16(std::u16string_view text, bool* usedDefault = nullptr, char replacement = '?');

// Length of a NUL-terminated UTF-16 text.
std::size_t length16(const char16_t* text);

// Upper-case form used for case-insensitive names (ASCII, Latin-1, Greek and Cyrillic letters).
char16_t upcase16(char16_t c);
bool equalNoCase16(std::u16string_view a, std::u16string_view b);
int compareNoCase16(std::u16string_view a, std::u16string_view b);

}  // namespace standin
