/*
 * Converts UTF-8 to a language's code page by way of UTF-16, and wraps the opposite conversion for
 * callers that want a string and an exception. utf8ToMbs appends ASCII directly and passes other
 * text to narrow, which validates, widens, measures and converts it before it touches the output.
 * Failure codes become an error report in the status.
 */
#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include <utf8.h>

#include "code_page_rules.h"
#include "qoerr/exception.h"
#include "qosstutf8/code_pages.h"

#ifndef ZR9_COMPONENT_NAME
#error "qosstutf8 is built once per deliverable (zr9_component_copies)"
#endif

namespace qosstutf8 {

namespace {

// 0 on success, else the failure code; out is appended only on success.
std::int32_t narrow(const char* text, std::size_t length, std::uint32_t languageCode, qohtl::BasicString& out,
                    qoerr::Status& status) noexcept {
    // The length limit also keeps the casts to int below in range, as UTF-16 never needs more
    // units than UTF-8 has bytes.
    if (length > 0x7FFFFFFF || !utf8::is_valid(text, text + length)) return kInvalidSequence;
    std::u16string wide;
    try {
        utf8::utf8to16(text, text + length, std::back_inserter(wide));
    } catch (const std::bad_alloc&) {
        return kMemoryFull;
    }
    const auto codePage = static_cast<UINT>(codePageForLanguage(languageCode));
    // No best-fit look-alikes: a character the page lacks becomes its default character.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    // Page 0 stands for the system's ANSI page, so GetACP tells which one is really in use.
    if (languageCode == 0 && GetACP() == kGb18030) flags = 0;  // that page refuses the flag
    const int units = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
    // The text is not empty here, so 0 means that the system refused the call.
    if (bytes <= 0) return kInvalidSequence;
    qohtl::ScopedArray<char> narrowed(new (std::nothrow) char[static_cast<std::size_t>(bytes)]);
    if (narrowed.get() == nullptr) return kMemoryFull;
    if (WideCharToMultiByte(codePage, flags, wide.data(), units, narrowed.get(), bytes, nullptr, nullptr) != bytes) {
        return kInvalidSequence;
    }
    out.append(narrowed.get(), narrowed.get() + bytes, status);
    return 0;
}

}  // namespace

void utf8ToMbs(const char* text, std::uint32_t languageCode, qohtl::BasicString& out, qoerr::Status& status) noexcept {
    if (status.isError() || text == nullptr || *text == 0) return;
    const std::size_t length = std::strlen(text);
    if (isAscii(text, length)) {
        out.append(text, text + length, status);
        return;
    }
    const std::int32_t result = narrow(text, length, languageCode, out, status);
    // Keeps an error that the append itself stored; a mere warning is replaced.
    if (result != 0 && !status.isError()) {
        qoerr::ErrorReport(result, "err", ZR9_COMPONENT_NAME, "qosstutf8/utf8ToMbs", 41).moveInto(status);
    }
}

std::string mbsToUtf8String(const char* text, std::uint32_t languageCode) {
    qoerr::Status status;
    qohtl::BasicString converted;
    mbsToUtf8(text, languageCode, converted, status);
    // Must come before the return, or a failed conversion would look like an empty text.
    qoerr::Status::throwIfError(status);
    return std::string(converted.begin(), converted.end());
}

}  // namespace qosstutf8
