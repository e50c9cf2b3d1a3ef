// Files and folders by Windows path below the machine root, standard and temporary folders.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "scratch_paths.h"
#include "standin/machine_root.h"
#include "zr9test/machine_root.h"

namespace {

// Windows refuses paths beyond 32,767 UTF-16 units; up to that length many short components map
// (and a missing folder is reported) without the mapping growing quadratic.
TEST(Win32Paths, PathLengthLimit) {
  const standin_test::ScratchPath scratch(u"C:\\Deep");
  std::filesystem::create_directories(zr9test::machineRoot() / "C" / "Deep" / "Mixed");
  // The letter case differs from the folders made above on purpose. These 13 units grow by two a
  // round, so 16,377 rounds end at exactly 32,767 and the resize below has nothing to add; it
  // would fill one unit if the prefix had an even length.
  std::u16string longest = u"C:\\deep\\MIXED";
  while (longest.size() + 2 <= 32767) longest += u"\\a";
  longest.resize(32767, u'b');
  std::filesystem::path host;
  DWORD error = 0;
  ASSERT_TRUE(standin::hostPathOf(longest, host, error));
  // Searching backwards from position 0 tests for a prefix. Folders that exist take their spelling
  // from the disk, and the missing ones keep the spelling they were given.
  EXPECT_EQ(host.string().rfind((zr9test::machineRoot() / "C/Deep/Mixed/a/a").string(), 0), 0u);
  // Mapping a path does not require it to exist, so the missing folder is reported by the open.
  EXPECT_EQ(CreateFileW(longest.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // One unit more, 32,768, is refused by the mapping itself, before any folder is looked up.
  const std::u16string tooLong = longest + u"b";
  EXPECT_FALSE(standin::hostPathOf(tooLong, host, error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(CreateFileW(tooLong.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

// A FIFO or a device below a drive is no file: opening it fails at once instead of blocking.
TEST(Win32Files, OnlyRegularFilesOpen) {
  const standin_test::ScratchPath scratch(u"C:\\Special");
  const auto folder = zr9test::machineRoot() / "C" / "Special";
  std::filesystem::create_directories(folder);
  // Nothing opens the writing end, so an ordinary blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // The link lies below the drive but leads to a device, so the check has to look at the target
  // and not at the link.
  std::filesystem::create_symlink("/dev/null", folder / "null");
  for (const char16_t* path : {u"C:\\Special\\fifo", u"C:\\Special\\null"}) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST(Win32Paths, WindowsPathsMapBelowTheMachineRoot) {
  const auto root = zr9test::machineRoot();
  struct Case {
    const char16_t* path;
    std::filesystem::path expected;
  } cases[] = {
      {u"C:\\Data\\file.txt", root / "C/Data/file.txt"},
      {u"c:/Data/file.txt", root / "C/Data/file.txt"},
      {u"C:\\..\\..\\etc\\passwd", root / "C/etc/passwd"},  // never above the drive
      {u"\\Data\\.\\x\\..\\file.txt", root / "C/Data/file.txt"},
      {u"\\\\?\\C:\\Data\\name. ", root / "C/Data/name"},
  };
  for (const auto& c : cases) {
    std::filesystem::path host;
    DWORD error = 1;
    ASSERT_TRUE(standin::hostPathOf(c.path, host, error));
    EXPECT_EQ(host, c.expected);
  }
  std::filesystem::path host;
  DWORD error = 0;
  // A server share has no place below the machine root, which is laid out by drive letter.
  EXPECT_FALSE(standin::hostPathOf(u"\\\\server\\share\\x", host, error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NETPATH));
  EXPECT_FALSE(standin::hostPathOf(u"C:\\a|b", host, error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(Win32Folders, CreateDirectoryReportsWhatWindowsReports) {
  const standin_test::ScratchPath scratch(u"C:\\Folders");
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Folders", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Folders", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // One level is created per call, so a missing parent is an error and is not filled in.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Missing\\Child", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\FOLDERS"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));  // any letter case
  EXPECT_EQ(GetFileAttributesW(u"C:\\Folders\\none"), INVALID_FILE_ATTRIBUTES);
  // The two errors tell what is missing: the last component alone gives ERROR_FILE_NOT_FOUND, a
  // folder on the way gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\None\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Files, WriteReadSeekAndSize) {
  const standin_test::ScratchPath scratch(u"C:\\Files");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Files", nullptr));
  HANDLE file = CreateFileW(u"C:\\Files\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A newly created file leaves the last error at 0; callers tell it by this from a file that was
  // already there.
  EXPECT_EQ(GetLastError(), 0u);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(GetFileSize(file, nullptr), 11u);
  // Skips the six bytes of "hello " so that the read below starts at "world".
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[16] = {};
  // Asking for 16 bytes with 5 left is no error; the count in done says how much of the buffer is
  // valid.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));  // at the end: success, 0 bytes
  EXPECT_EQ(done, 0u);
  // The position is 11 after the reads, so 20 back would be -9.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 11);
  // The handle shares nothing, so it has to be closed before the file can be opened again below.
  EXPECT_TRUE(CloseHandle(file));

  file = CreateFileA("C:\\FILES\\DATA.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));  // opened for reading only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
}

TEST(Win32Files, DispositionsAndFailures) {
  const standin_test::ScratchPath scratch(u"C:\\Disp");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Disp", nullptr));
  // The rows share one file and depend on their order: the first needs it missing, the second
  // creates it, and the later ones find it there. Moving a row changes the errors expected after
  // it.
  struct Case {
    const char16_t* path;
    DWORD disposition;
    DWORD flags;
    bool opens;
    DWORD error;  // last error after the call
  } cases[] = {
      {u"C:\\Disp\\a.txt", OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND},
      {u"C:\\Disp\\a.txt", OPEN_ALWAYS, 0, true, ERROR_SUCCESS},
      {u"C:\\Disp\\a.txt", OPEN_ALWAYS, 0, true, ERROR_ALREADY_EXISTS},
      {u"C:\\Disp\\a.txt", CREATE_ALWAYS, 0, true, ERROR_ALREADY_EXISTS},
      {u"C:\\Disp\\a.txt", CREATE_NEW, 0, false, ERROR_FILE_EXISTS},
      {u"C:\\Disp\\a.txt", TRUNCATE_EXISTING, 0, true, ERROR_SUCCESS},
      {u"C:\\Nowhere\\a.txt", CREATE_ALWAYS, 0, false, ERROR_PATH_NOT_FOUND},
      {u"C:\\Disp", OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED},  // a folder is no file
      {u"C:\\Disp", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true, ERROR_SUCCESS},
      {u"C:\\Disp\\a.txt", 0, 0, false, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // A value that no row expects, so ERROR_SUCCESS in a row proves that the call itself reset the
    // last error.
    SetLastError(12345);
    HANDLE file = CreateFileW(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, c.flags, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
    // Checked after successful opens too, since OPEN_ALWAYS and CREATE_ALWAYS succeed and still
    // report ERROR_ALREADY_EXISTS for a file they found.
    EXPECT_EQ(GetLastError(), c.error) << c.disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  EXPECT_TRUE(DeleteFileW(u"C:\\Disp\\a.txt"));
  EXPECT_FALSE(DeleteFileW(u"C:\\Disp\\a.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Folders are not deleted through this call, even empty ones like this.
  EXPECT_FALSE(DeleteFileW(u"C:\\Disp"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Win32Folders, StandardAndTemporaryFolders) {
  // SHGetFolderPathW takes no buffer size and relies on room for MAX_PATH units.
  WCHAR path[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
  EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // The flag is combined with the folder number in one argument and asks for the folder to be
  // created when it is missing.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7777, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);

  WCHAR small[4];
  // With too small a buffer the result is the size needed, counting the terminator; on success it
  // is the length without it. Hence needed - 1 below.
  const DWORD needed = GetTempPathW(4, small);
  ASSERT_GT(needed, 4u);
  std::u16string temp(needed, u'\0');
  const DWORD length = GetTempPathW(needed, temp.data());
  EXPECT_EQ(length, needed - 1);
  // Drops the unit that held the terminator, so that the last character is the backslash.
  temp.resize(length);
  EXPECT_EQ(temp.back(), u'\\');
  EXPECT_EQ(GetFileAttributesW(temp.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

  WCHAR first[MAX_PATH];
  WCHAR second[MAX_PATH];
  // The number 0 lets the call pick a name that is free and create the file. That file makes the
  // second call with the same prefix pick another name.
  ASSERT_NE(GetTempFileNameW(temp.c_str(), u"qoz", 0, first), 0u);
  ASSERT_NE(GetTempFileNameW(temp.c_str(), u"qoz", 0, second), 0u);
  EXPECT_NE(std::u16string(first), std::u16string(second));
  EXPECT_EQ(GetFileAttributesW(first), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));  // created at once
  // The created files belong to the caller, and nothing else removes them.
  EXPECT_TRUE(DeleteFileW(first));
  EXPECT_TRUE(DeleteFileW(second));
  EXPECT_EQ(GetTempFileNameW(u"C:\\NoSuchFolder", u"qoz", 0, first), 0u);
}

}  // namespace
