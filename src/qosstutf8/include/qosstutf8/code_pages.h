// Code pages of the translator's languages and the conversion of their texts to UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"

namespace qosstutf8 {

// 0 (the system's ANSI page) for 0; 1252 for 1-3; 932, 949, 936 for 4, 5, 6; 65535 otherwise.
std::int32_t codePageForLanguage(std::uint32_t languageCode) noexcept;

// Appends a NUL-terminated text of the language's code page to out as UTF-8. ASCII is appended
// as it is, without asking the system. An invalid sequence gives -52027, a refused allocation
// -52000, each with "error_constant":"err" at "qosstutf8/mbsToUtf8" line 33. Nothing under an
// error status.
void mbsToUtf8(const char* text, std::uint32_t languageCode, qohtl::BasicString& out, qoerr::Status& status) noexcept;

// mbsToUtf8 into a new string; its failure is thrown as qoerr::Exception with the same details.
std::string mbsToUtf8String(const char* text, std::uint32_t languageCode);

// Appends a NUL-terminated UTF-8 text to out in the language's code page. ASCII is appended as it
// is. The whole text is checked first: invalid UTF-8 gives -52027 before any conversion. A
// character the code page cannot hold becomes the code page's default character ('?'), never a
// best-fit look-alike, and does not fail the conversion. A page the system refuses gives -52027,
// a refused allocation -52000; each with "error_constant":"err" at "qosstutf8/utf8ToMbs" line 41.
// Nothing under an error status.
void utf8ToMbs(const char* text, std::uint32_t languageCode, qohtl::BasicString& out, qoerr::Status& status) noexcept;

}  // namespace qosstutf8
