// The East-Asian double-byte code pages (932, 949, 936), converted through the host's iconv.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace standin {

bool isDoubleByteCodePage(UINT codePage);

// Bytes of a double-byte code page to UTF-16. An invalid or truncated sequence fails with
// ERROR_NO_UNICODE_TRANSLATION when strict, else becomes the code page's default character.
DWORD utf16FromDoubleByte(UINT codePage, std::string_view text, bool strict, std::u16string& out);

// UTF-16 to a double-byte code page. A character the code page lacks (a lone surrogate too)
// becomes defaultChar and sets usedDefault.
DWORD doubleByteFromUtf16(UINT codePage, std::u16string_view text, char defaultChar, bool& usedDefault,
                          std::string& out);

}  // namespace standin
