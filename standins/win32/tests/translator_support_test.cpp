// Calls the translator's support code relies on: the double-byte code pages, LoadLibraryExW,
// the system folder, folder listing, the C run time's wide-path streams and stat, task memory.
#include <windows.h>

#include <gtest/gtest.h>
#include <share.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_paths.h"
#include "standin/machine_root.h"
#include "zr9test/machine_root.h"

namespace {

// Checks conversion, library, folder, file and memory calls that take Windows paths and names
// while ordinary host files lie underneath. host translates a Windows path, so a test can prepare
// files with the standard library and read them through the Win32 or C run-time call, or write
// them there and inspect the raw bytes. A refused translation is recorded as a failure but doesn't
// stop the test. toWide and toBytes measure, then fill, and return "<failed>" in place of text;
// listAll runs one whole folder search and reports why it ended.
std::filesystem::path host(const char16_t* windowsPath) {
  std::filesystem::path result;
  DWORD error = 0;
  EXPECT_TRUE(standin::hostPathOf(windowsPath, result, error));
  return result;
}

// Creates the parent folders first, since a stream won't. Binary mode keeps CR and LF as given,
// and the temporary stream is closed at the end of its statement, so the file is complete on
// return.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The length is passed explicitly, so no terminator is converted. Empty input means length 0,
// which the call refuses, so it gives the marker too.
std::u16string toWide(UINT codePage, DWORD flags, const std::string& bytes, DWORD* error = nullptr) {
  SetLastError(0);
  const int units = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  // Taken from the measuring call, before the second call can change it; 0 if that call left the
  // cleared value alone.
  if (error != nullptr) *error = GetLastError();
  if (units <= 0) return u"<failed>";
  std::u16string out(static_cast<std::size_t>(units), u'\0');
  EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), units),
            units);
  return out;
}

// The flag pointer goes to both calls, so the caller sees what the second one left there.
std::string toBytes(UINT codePage, DWORD flags, const std::u16string& text, BOOL* usedDefault) {
  const int bytes = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, usedDefault);
  if (bytes <= 0) return "<failed>";
  std::string out(static_cast<std::size_t>(bytes), '\0');
  EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                                nullptr, usedDefault),
            bytes);
  return out;
}

TEST(Win32CodePages, DoubleByteCodePagesConvertBothWays) {
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {932, "\x83\x5C", u"\u30BD"},                 // second byte is a backslash
      {932, "a\x93\xFA\x96\x7B", u"a\u65E5\u672C"},  // "a" + Japan
      {949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},    // Korea
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},    // Chinese
      {1252, "\x80\xE9", u"\u20AC\u00E9"},           // the ANSI page keeps its mapping
  };
  for (const auto& c : cases) {
    // Strict flags both ways, so the round trip must be exact: 83 5C becomes the single unit
    // U+30BD and then the same two bytes again.
    EXPECT_EQ(toWide(c.codePage, MB_ERR_INVALID_CHARS | MB_PRECOMPOSED, c.bytes), c.text) << c.codePage;
    // Starts TRUE, so a FALSE afterwards can only come from the conversion.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(toBytes(c.codePage, WC_NO_BEST_FIT_CHARS, c.text, &usedDefault), c.bytes) << c.codePage;
    if (c.codePage != 1252) {
      EXPECT_FALSE(usedDefault) << c.codePage;
    }
  }
}

TEST(Win32CodePages, InvalidAndMissingCharacters) {
  // Two of these are lead bytes without their second byte: 83 in page 932 and C7 in page 949 each
  // start a valid pair in the test above.
  struct Invalid {
    UINT codePage;
    std::string bytes;
  } invalid[] = {{932, "\x83"}, {932, "\xA0\x40"}, {949, "\xC7"}, {936, "\xFF\xFF"}};
  for (const auto& c : invalid) {
    DWORD error = 0;
    EXPECT_EQ(toWide(c.codePage, MB_ERR_INVALID_CHARS, c.bytes, &error), u"<failed>") << c.codePage;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << c.codePage;
    EXPECT_NE(toWide(c.codePage, 0, c.bytes), u"<failed>") << c.codePage;  // lenient: default character
  }
  // A character the code page lacks becomes the default one and is reported.
  for (UINT codePage : {932u, 949u, 936u}) {
    BOOL usedDefault = FALSE;
    EXPECT_EQ(toBytes(codePage, WC_NO_BEST_FIT_CHARS, u"x\u0E01y", &usedDefault), "x?y") << codePage;
    EXPECT_TRUE(usedDefault) << codePage;
  }
  DWORD error = 0;
  // The input is plain ASCII, so only the flag can be the reason for the failure.
  EXPECT_EQ(toWide(932, 0x4, "a", &error), u"<failed>");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(Win32Libraries, LoadLibraryExTakesOnlyFlagsZero) {
  ::setenv("STANDIN_LIBRARY_PATH", STANDIN_TEST_MODULE_DIR, 1);
  HMODULE module = LoadLibraryExW(u"standintestmodule.dll", nullptr, 0);
  ASSERT_NE(module, nullptr);
  // Looked up by its plain name, which works because the test module declares the function extern
  // "C" with default visibility.
  EXPECT_NE(GetProcAddress(module, "standinTestAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  // The same module has just loaded with flags 0, so the flag alone causes this refusal.
  EXPECT_EQ(LoadLibraryExW(u"standintestmodule.dll", nullptr, 0x8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadLibraryExW(u"zr9-no-such-module.dll", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Win32Folders, SystemFolderIsBelowTheMachineRoot) {
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32");
  // The returned path must also lead to a folder that exists on the host.
  EXPECT_TRUE(std::filesystem::is_directory(host(path)));
}

// Gathers names and attributes in the order the search delivers them. endError receives the
// opening error, with an empty list, or else the error that ended the search.
std::vector<std::pair<std::u16string, DWORD>> listAll(const char16_t* pattern, DWORD& endError) {
  std::vector<std::pair<std::u16string, DWORD>> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) {
    endError = GetLastError();
    return names;
  }
  // FindFirstFileW has already filled in the first entry, so it is stored before the next one is
  // requested.
  do {
    names.emplace_back(data.cFileName, data.dwFileAttributes);
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which might replace it.
  endError = GetLastError();
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST(Win32FindFiles, ListsDotEntriesThenNamesIgnoringCase) {
  const standin_test::ScratchPath list(u"C:\\List");
  const standin_test::ScratchPath empty(u"C:\\Empty");
  const standin_test::ScratchPath plain(u"C:\\plain.txt");
  const auto folder = host(u"C:\\List");
  // Made in the order b, A, c, so the expected order can't simply be the order of creation.
  writeFile(folder / "b.txt", "12345");
  writeFile(folder / "A.txt", "");
  std::filesystem::create_directories(folder / "c");
  std::filesystem::create_directories(host(u"C:\\Empty"));
  writeFile(host(u"C:\\plain.txt"), "x");

  DWORD end = 0;
  const auto names = listAll(u"C:\\list\\*", end);  // folder name matched without regard to case
  // Stops the test on a wrong count, because the checks below index up to 4.
  ASSERT_EQ(names.size(), 5u);
  const std::u16string expected[] = {u".", u"..", u"A.txt", u"b.txt", u"c"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].first, expected[i]);
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  // Index 0 is the dot entry, 4 the folder c and 3 the file b.txt.
  EXPECT_NE(names[0].second & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(names[4].second & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(names[3].second & FILE_ATTRIBUTE_DIRECTORY, 0u);

  EXPECT_EQ(listAll(u"C:\\Empty\\*", end).size(), 2u);

  struct Refused {
    // A missing folder, or a file used as one, is a path error. A narrower filter, or a folder
    // without a pattern, is an invalid parameter.
    const char16_t* pattern;
    DWORD error;
  } refused[] = {{u"C:\\Missing\\*", ERROR_PATH_NOT_FOUND},
                 {u"C:\\plain.txt\\*", ERROR_PATH_NOT_FOUND},
                 {u"C:\\List\\*.txt", ERROR_INVALID_PARAMETER},
                 {u"C:\\List", ERROR_INVALID_PARAMETER}};
  for (const auto& r : refused) {
    EXPECT_TRUE(listAll(r.pattern, end).empty());
    EXPECT_EQ(end, r.error);
  }
  WIN32_FIND_DATAW data{};
  EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32CrtFiles, TextModeReadsCrLfAsLfAndBinaryModeHasADescriptor) {
  const standin_test::ScratchPath data(u"C:\\Data");
  // Mixes CR LF pairs with two lone CRs, one before "three" and one at the very end. Text mode
  // drops a CR only when LF follows it, so both lone ones must survive.
  writeFile(host(u"C:\\Data\\lines.txt"), "one\r\ntwo\r\n\rthree\r");
  struct Case {
    const char16_t* mode;
    std::string expected;
    bool descriptor;
  } cases[] = {{u"r", "one\ntwo\n\rthree\r", false},
               {u"rt", "one\ntwo\n\rthree\r", false},
               {u"rb", "one\r\ntwo\r\n\rthree\r", true},
               {u"r+b", "one\r\ntwo\r\n\rthree\r", true}};
  for (const auto& c : cases) {
    // The case differs from the name on disk, so the lookup has to ignore it.
    FILE* stream = _wfsopen(u"C:\\DATA\\Lines.txt", c.mode, _SH_DENYNO);
    ASSERT_NE(stream, nullptr);
    std::string text;
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(ch));
    EXPECT_EQ(text, c.expected);
    // Text streams report no descriptor here, so code that needs one has to open the file in
    // binary mode.
    EXPECT_EQ(::fileno(stream) >= 0, c.descriptor);
    std::fclose(stream);
  }
  // Writing in text mode puts CR LF on disk.
  FILE* out = _wfsopen(u"C:\\Data\\written.txt", u"w", _SH_DENYNO);
  ASSERT_NE(out, nullptr);
  std::fputs("a\nb", out);
  // Closing flushes the stream, so the translated bytes are in the file before it is read back in
  // binary.
  std::fclose(out);
  std::ifstream in(host(u"C:\\Data\\written.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\r\nb");

  struct Refused {
    // Each row has one thing wrong: a missing file, another share mode, an unknown mode letter,
    // and a folder opened as a file.
    const char16_t* path;
    const char16_t* mode;
    int share;
    int error;
  } refused[] = {{u"C:\\Data\\none.txt", u"r", _SH_DENYNO, WCRT_ENOENT},
                 {u"C:\\Data\\lines.txt", u"r", _SH_DENYRW, WCRT_EINVAL},
                 {u"C:\\Data\\lines.txt", u"q", _SH_DENYNO, WCRT_EINVAL},
                 {u"C:\\Data", u"r", _SH_DENYNO, WCRT_EACCES}};
  for (const auto& r : refused) {
    errno = 0;
    EXPECT_EQ(_wfsopen(r.path, r.mode, r.share), nullptr);
    EXPECT_EQ(errno, r.error);
  }
}

TEST(Win32CrtFiles, Stat64AndErrnoTexts) {
  const standin_test::ScratchPath data(u"C:\\Data");
  writeFile(host(u"C:\\Data\\five.bin"), "12345");
  struct _stat64 info {};
  ASSERT_EQ(_wstat64(u"C:\\data\\FIVE.bin", &info), 0);
  EXPECT_EQ(info.st_size, 5);
  // The mask keeps only the file type and leaves the permission bits out of the comparison.
  EXPECT_EQ(info.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_GT(info.st_mtime, 0);
  ASSERT_EQ(_wstat64(u"C:\\Data", &info), 0);
  EXPECT_EQ(info.st_mode & _S_IFMT, _S_IFDIR);
  errno = 0;
  EXPECT_EQ(_wstat64(u"C:\\Data\\none", &info), -1);
  EXPECT_EQ(errno, WCRT_ENOENT);

  // The wording is the run time's own: Linux says "File name too long" and "Cannot allocate
  // memory", so passing on the host's text would fail here.
  struct Text {
    int number;
    const char* text;
  } texts[] = {{WCRT_ENAMETOOLONG, "Filename too long"}, {WCRT_EINVAL, "Invalid argument"},
               {WCRT_ENOENT, "No such file or directory"}, {WCRT_EIO, "Input/output error"},
               {WCRT_ENOMEM, "Not enough space"}};
  for (const auto& t : texts) EXPECT_STREQ(standin_crtErrorText(t.number), t.text);
}

TEST(Win32TaskMemory, AllocateGrowAndFree) {
  auto* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  // Growing may move the block, so only the returned pointer is used from here on, and the old
  // bytes must have come along.
  block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
  // Resizing to 0 frees the block and returns null, so nothing is left to free.
  EXPECT_EQ(CoTaskMemRealloc(CoTaskMemAlloc(8), 0), nullptr);
}

}  // namespace
