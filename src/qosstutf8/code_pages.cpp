/*
 * Converts text of a language's code page to UTF-8 by way of UTF-16. mbsToUtf8 appends ASCII
 * directly and hands other text to convert, which measures it, fills a temporary UTF-16 buffer and
 * then encodes that into the output. Nothing is appended before the system has accepted the whole
 * text, and a failure code from convert becomes an error report in the status.
 */
#include "qosstutf8/code_pages.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "code_page_rules.h"
#include "qoerr/exception.h"
#include "qosstutf8/utf_convert.h"

#ifndef ZR9_COMPONENT_NAME
#error "qosstutf8 is built once per deliverable (zr9_component_copies)"
#endif

namespace qosstutf8 {

namespace {

// The system's conversion; 0 on success, else the result code.
std::int32_t convert(const char* text, std::uint32_t languageCode, qohtl::BasicString& out, qoerr::Status& status) {
    const auto codePage = static_cast<UINT>(codePageForLanguage(languageCode));
    DWORD flags = MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
    // Language 0 gives code page 0, the system's ANSI page, so its real number has to come from
    // GetACP.
    if (languageCode == 0 && GetACP() == kGb18030) flags = MB_ERR_INVALID_CHARS;  // refuses MB_PRECOMPOSED
    const std::size_t length = std::strlen(text);
    // The system call takes its length as an int.
    if (length > 0x7FFFFFFF) return kInvalidSequence;
    const int bytes = static_cast<int>(length);
    const int units = MultiByteToWideChar(codePage, flags, text, bytes, nullptr, 0);
    if (units <= 0) return kInvalidSequence;
    qohtl::ScopedArray<char16_t> wide(new (std::nothrow) char16_t[static_cast<std::size_t>(units)]);
    if (wide.get() == nullptr) return kMemoryFull;
    if (MultiByteToWideChar(codePage, flags, text, bytes, wide.get(), units) != units) return kInvalidSequence;
    qohtl::StringSink sink{&out, &status};
    utf16ToUtf8(wide.get(), wide.get() + units, sink);
    return 0;
}

}  // namespace

std::int32_t codePageForLanguage(std::uint32_t languageCode) noexcept {
    switch (languageCode) {
        case 0: return 0;
        case 1:
        case 2:
        case 3: return 1252;
        case 4: return 932;
        case 5: return 949;
        case 6: return 936;
        default: return 65535;
    }
}

void mbsToUtf8(const char* text, std::uint32_t languageCode, qohtl::BasicString& out, qoerr::Status& status) noexcept {
    if (status.isError() || text == nullptr || *text == 0) return;
    if (isAscii(text, std::strlen(text))) {
        out.append(text, status);
        return;
    }
    const std::int32_t result = convert(text, languageCode, out, status);
    // A failed append is already in the status while convert returns 0; an error stored there is
    // kept.
    if (result != 0 && !status.isError()) {
        qoerr::ErrorReport(result, "err", ZR9_COMPONENT_NAME, "qosstutf8/mbsToUtf8", 33).moveInto(status);
    }
}

}  // namespace qosstutf8
