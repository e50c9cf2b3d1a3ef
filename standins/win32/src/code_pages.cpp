// MultiByteToWideChar / WideCharToMultiByte for UTF-8, the ANSI code page (1252) and the
// double-byte code pages 932, 949 and 936.
#include <utf8.h>

#include <cstring>
#include <string>

#include "double_byte_code_pages.h"
#include "text.h"

namespace {

// The thread and OEM identifiers count as the ANSI code page too, so the four values share one
// conversion branch in both directions.
bool isAnsi(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP || codePage == standin::kAnsiCodePage;
}

// UTF-16 is valid only when each high surrogate is followed directly by a low one. D83D DE00 is
// stepped over as one pair, while D83D 0041, or DE00 without a high surrogate before it, returns
// true.
bool hasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// Final step of both conversions. A capacity of 0 asks for the size and writes nothing, and a
// buffer that is too small is left untouched. Sizes are in Char elements, so bytes for char and
// UTF-16 units for char16_t.
template <typename Char>
int deliver(const std::basic_string<Char>& converted, Char* out, int capacity) {
  // The result is returned as an int, so a longer text has to be refused before the cast below
  // could change its value.
  if (converted.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(converted.size());
  if (capacity == 0) return needed;
  if (capacity < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), converted.size() * sizeof(Char));
  return needed;
}

}  // namespace

extern "C" {

UINT WINAPI GetACP() { return standin::kAnsiCodePage; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units) {
  // A count of 0 is an error, not an empty conversion, and -1 is the only negative count accepted.
  // A null output is allowed only with a capacity of 0, the size query.
  if (text == nullptr || bytes == 0 || bytes < -1 || units < 0 || (units > 0 && wide == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1: the text is terminated and the terminator is converted too.
  const std::string_view input(text, bytes == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(bytes));
  std::u16string converted;
  if (codePage == CP_UTF8) {
    if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // Strict mode has to test the bytes before converting, because the conversion below reports no
    // error of its own.
    if ((flags & MB_ERR_INVALID_CHARS) != 0 && !utf8::is_valid(input.begin(), input.end())) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    converted = standin::utf16FromUtf8(input);
  } else if (isAnsi(codePage)) {
    converted = standin::utf16FromAnsi(input);
  } else if (standin::isDoubleByteCodePage(codePage)) {
    if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS | MB_PRECOMPOSED)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // The converter returns its error code instead of setting it, so the last error is set here
    // and only on failure.
    const DWORD error = standin::utf16FromDoubleByte(codePage, input, (flags & MB_ERR_INVALID_CHARS) != 0, converted);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return 0;
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return deliver(converted, wide, units);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes,
                               LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (wide == nullptr || units == 0 || units < -1 || bytes < 0 || (bytes > 0 && text == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator belongs to the input and is counted in the result: "ab" is taken as 3
  // units and gives 3 bytes in UTF-8.
  const std::u16string_view input(wide, units == -1 ? standin::length16(wide) + 1 : static_cast<std::size_t>(units));
  std::string converted;
  if (codePage == CP_UTF8) {
    // UTF-8 has no default character.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    if ((flags & WC_ERR_INVALID_CHARS) != 0 && hasLoneSurrogate(input)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    converted = standin::utf8FromUtf16(input);
  } else if (isAnsi(codePage)) {
    bool usedDefault = false;
    // Only the first byte of defaultChar is used as the replacement, with '?' when the caller
    // passes none.
    converted = standin::ansiFromUtf16(input, &usedDefault, defaultChar != nullptr ? *defaultChar : '?');
    // The flag is written before deliver() looks at the capacity, so the caller gets it from a
    // size query and from a call that fails for lack of space.
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  } else if (standin::isDoubleByteCodePage(codePage)) {
    if ((flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    bool usedDefault = false;
    const DWORD error = standin::doubleByteFromUtf16(codePage, input, defaultChar != nullptr ? *defaultChar : '?',
                                                     usedDefault, converted);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return 0;
    }
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return deliver(converted, text, bytes);
}

}  // extern "C"
