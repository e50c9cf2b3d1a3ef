// IniReadFromFile: opens the file by its Windows path and reads it into the document.
#include <windows.h>

#include "document_reader.h"
#include "inifile/inifile.h"
#include "win32_file_source.h"

std::int32_t IniReadFromFile(Ini* ini, const char16_t* path) noexcept {
  if (ini == nullptr || path == nullptr) {
    return kIniErrorFileNotFound;
  }
  const LPCWSTR widePath = path;
  HANDLE file = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Tell a missing file from one that exists but cannot be opened (a folder, no access).
    return GetFileAttributesW(widePath) != INVALID_FILE_ATTRIBUTES ? kIniErrorCannotOpen : kIniErrorFileNotFound;
  }
  inifile::Win32FileSource source(file);
  // The data files are small; anything larger is not one of them and is refused unread.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > kIniMaximumFileSize) {
    return kIniErrorCannotOpen;
  }
  return inifile::readDocument(*ini, source);
}
