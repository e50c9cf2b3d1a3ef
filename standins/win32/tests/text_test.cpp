// _vsnprintf_s, FormatMessage and the code-page conversions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks bounded formatting, system message texts and code-page conversion against tables of
// inputs, results and error codes. The formatter is called through a small variadic wrapper, whose
// attribute lets the compiler check the arguments against the format. The conversion tests call
// twice, as callers do: once without a buffer to learn the size, then with a buffer of exactly
// that size, and both answers must agree. Rows that expect an error stop after the first call.
int format(char* buffer, std::size_t size, std::size_t count, const char* text, ...)
    __attribute__((format(printf, 4, 5)));
int format(char* buffer, std::size_t size, std::size_t count, const char* text, ...) {
  va_list arguments;
  va_start(arguments, text);
  const int result = _vsnprintf_s(buffer, size, count, text, arguments);
  va_end(arguments);
  return result;
}

TEST(Win32VsnprintfS, TruncationRules) {
  struct Case {
    // size includes the terminator, while count limits the characters without it, or is _TRUNCATE
    // to take what fits. With size 8, seven characters fit whole and an eighth is cut off.
    std::size_t size;
    std::size_t count;
    const char* argument;
    int result;
    const char* text;
  } cases[] = {
      {8, _TRUNCATE, "abc", 3, "abc"},
      {8, _TRUNCATE, "abcdefg", 7, "abcdefg"},
      {8, _TRUNCATE, "abcdefgh", -1, "abcdefg"},   // cut, terminated, -1
      {8, 3, "abcdef", -1, "abc"},                 // count limits
      {8, 6, "abc", 3, "abc"},
      {4, 10, "abcdefgh", -1, ""},                 // neither fits: emptied
  };
  for (const auto& c : cases) {
    char buffer[16];
    // The filler exposes stray writes. The sizes are at most 8 and the array holds 16, so the byte
    // just past the stated size can be checked.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(format(buffer, c.size, c.count, "%s", c.argument), c.result) << c.argument;
    EXPECT_STREQ(buffer, c.text) << c.argument;
    EXPECT_EQ(buffer[c.size], 'x');  // nothing written past the buffer
  }
}

TEST(Win32FormatMessage, KnownCodesGiveTextUnknownCodesFail) {
  struct Case {
    DWORD code;
    const char16_t* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
      {ERROR_MORE_DATA, u"More data is available.\r\n"},
      {ERROR_KEY_DOES_NOT_EXIST, u"The requested device registry key does not exist.\r\n"},
  };
  for (const auto& c : cases) {
    WCHAR buffer[256];
    // IGNORE_INSERTS leaves placeholders in a message as they are, which is needed because no
    // arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 256, nullptr);
    // Built from the returned length, so this checks the count, without terminator, as well as the
    // text.
    EXPECT_EQ(std::u16string(buffer, length), c.text);
  }
  // For these codes only the presence of a text is required, not its wording.
  const DWORD required[] = {0, 1, 2, 3, 5, 6, 8, 21, 23, 31, 38, 50, 87, 121, 122, 170, 183, 234, 258, 259, 639, 995,
                            997, 1117, 1359, 1450, 1617, 1784, 0xE0000204};
  for (DWORD code : required) {
    WCHAR buffer[256];
    EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             256, nullptr),
              0u)
        << code;
  }
  // Room for eight units. "Access is denied." with its line end has 19, so it must fail as too
  // small and not be cut, while the unknown code fails for want of a message.
  WCHAR buffer[8];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x2BAD, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Win32FormatMessage, AllocatedBufferIsFreedWithLocalFree) {
  LPSTR text = nullptr;
  // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer that the call
  // fills in, hence the cast. The size is then only a minimum, so 0 will do.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                      ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "Access is denied.\r\n");
  // LocalFree returns null on success.
  EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(Win32CodePages, MultiByteToWideChar) {
  struct Case {
    UINT codePage;
    DWORD flags;
    // Some literals are split after a hex escape because the next letter is a hex digit too:
    // unsplit, \x9F and e would be read as one escape.
    const char* input;
    // -1 means the input ends at its terminator, which is then converted and counted: the first
    // row gives 7 units, the second, with its 7 bytes stated, gives 6. A length of 0 is an error.
    int bytes;
    std::u16string expected;  // empty: the call fails with error
    DWORD error;
  } cases[] = {
      {CP_UTF8, 0, "Stra\xC3\x9F" "e", -1, std::u16string(u"Stra\u00DFe\0", 7), 0},
      {CP_UTF8, 0, "Stra\xC3\x9F" "e", 7, u"Stra\u00DFe", 0},
      {CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, u"\U0001F600", 0},
      {CP_UTF8, 0, "a\xFF" "b", 3, u"a\uFFFDb", 0},
      {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF" "b", 3, u"", ERROR_NO_UNICODE_TRANSLATION},
      {CP_ACP, 0, "\x80\xE9", 2, u"\u20AC\u00E9", 0},
      {CP_UTF8, 0, "abc", 0, u"", ERROR_INVALID_PARAMETER},
      {12345, 0, "abc", 3, u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    const int needed = MultiByteToWideChar(c.codePage, c.flags, c.input, c.bytes, nullptr, 0);
    if (c.error != 0) {
      EXPECT_EQ(needed, 0);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    // The size counts UTF-16 units: the four bytes of U+1F600 need 2, a surrogate pair.
    ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.input, c.bytes, out.data(), needed), needed);
    EXPECT_EQ(out, c.expected);
    // A buffer one unit short must fail. With needed at 1 the shorter size would be 0, which asks
    // for the size instead.
    if (needed > 1) {
      EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.input, c.bytes, out.data(), needed - 1), 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
  }
}

TEST(Win32CodePages, WideCharToMultiByte) {
  struct Case {
    UINT codePage;
    DWORD flags;
    // A lone surrogate such as 0xD800 is not a character. By default it becomes U+FFFD, the bytes
    // EF BF BD; with WC_ERR_INVALID_CHARS the call fails.
    std::u16string input;
    std::string expected;
    BOOL usedDefault;
    DWORD error;
  } cases[] = {
      {CP_UTF8, 0, u"Stra\u00DFe", "Stra\xC3\x9F" "e", FALSE, 0},
      {CP_UTF8, 0, u"\U0001F600", "\xF0\x9F\x98\x80", FALSE, 0},
      {CP_UTF8, 0, std::u16string(1, u'\xD800'), "\xEF\xBF\xBD", FALSE, 0},
      {CP_UTF8, WC_ERR_INVALID_CHARS, std::u16string(1, u'\xD800'), "", FALSE, ERROR_NO_UNICODE_TRANSLATION},
      {CP_ACP, 0, u"\u20AC\u00E9", "\x80\xE9", FALSE, 0},
      {CP_ACP, 0, u"a\u4E2Db", "a?b", TRUE, 0},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    BOOL usedDefault = FALSE;
    // UTF-8 refuses this pointer, as the end of the test shows, so it gets null and usedDefault
    // keeps its FALSE.
    LPBOOL used = c.codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int units = static_cast<int>(c.input.size());
    const int needed = WideCharToMultiByte(c.codePage, c.flags, c.input.data(), units, nullptr, 0, nullptr, used);
    if (c.error != 0) {
      EXPECT_EQ(needed, 0);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
    std::string out(static_cast<std::size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.input.data(), units, out.data(), needed, nullptr, used),
              needed);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(usedDefault, c.usedDefault);
  }
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used), 0);  // UTF-8 has no default
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
