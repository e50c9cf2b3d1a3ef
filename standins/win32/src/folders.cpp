// Standard folders, the temporary folder and temporary file names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "host_errors.h"
#include "standin/machine_root.h"
#include "text.h"
#include <shlobj.h>

namespace standin {
namespace {

// The folders every Windows machine has; they are created on first use.
constexpr const char16_t* kCommonAppData = u"C:\\ProgramData";
constexpr const char16_t* kLocalAppData = u"C:\\Users\\standin\\AppData\\Local";
constexpr const char16_t* kRoamingAppData = u"C:\\Users\\standin\\AppData\\Roaming";
constexpr const char16_t* kSystem = u"C:\\Windows\\System32";
constexpr const char16_t* kTemp = u"C:\\Users\\standin\\AppData\\Local\\Temp";

// Creates the missing parents too. The error of the creation is ignored because the final check
// decides: a folder that was already there counts as success, and a file in its place as failure.
bool ensureFolder(const char16_t* windowsPath) {
  std::filesystem::path host;
  DWORD error = 0;
  if (!hostPathOf(windowsPath, host, error)) return false;
  std::error_code ignored;
  std::filesystem::create_directories(host, ignored);
  return std::filesystem::is_directory(host, ignored);
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  const char16_t* folder = nullptr;
  // The create flag is masked off since it makes no difference here: the folder is created either
  // way.
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_COMMON_APPDATA: folder = kCommonAppData; break;
    case CSIDL_LOCAL_APPDATA: folder = kLocalAppData; break;
    case CSIDL_APPDATA: folder = kRoamingAppData; break;
    case CSIDL_SYSTEM: folder = kSystem; break;
    default: path[0] = 0; return E_INVALIDARG;
  }
  if (!ensureFolder(folder)) {
    path[0] = 0;
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  // The length is not passed in, so the caller's buffer must hold the whole path and its
  // terminator; by the API's convention that means MAX_PATH characters.
  std::memcpy(path, folder, (length16(folder) + 1) * sizeof(char16_t));
  return S_OK;
}

HRESULT WINAPI SHGetFolderPathA(HWND window, int csidl, HANDLE token, DWORD flags, LPSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  WCHAR wide[MAX_PATH];
  const HRESULT result = SHGetFolderPathW(window, csidl, token, flags, wide);
  // On failure the text is empty, so the caller gets an empty string together with the error code.
  const std::string text = SUCCEEDED(result) ? ansiFromUtf16(wide) : std::string();
  std::memcpy(path, text.c_str(), text.size() + 1);
  return result;
}

// Returns the length without the terminator, or the size needed (with it) when the buffer is short.
// STANDIN_TEMP_PATH (a Windows path) stands for the TMP variable of Windows.
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  const char* configured = std::getenv("STANDIN_TEMP_PATH");
  // An unset variable and an empty one both select kTemp.
  const std::u16string folder = configured != nullptr && *configured != 0 ? utf16FromUtf8(configured) : kTemp;
  // The result is not used: the path is returned even if the folder could not be made.
  ensureFolder(folder.c_str());
  const std::u16string path = folder + u"\\";
  // The default path has 36 characters with its closing backslash. A buffer of 36 is too short and
  // returns 37, the size needed; a buffer of 37 is filled and returns 36. A result not below
  // bufferLength thus means nothing was copied.
  if (bufferLength < path.size() + 1 || buffer == nullptr) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(path.size());
}

DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  WCHAR wide[MAX_PATH];
  GetTempPathW(MAX_PATH, wide);
  const std::string path = ansiFromUtf16(wide);
  // Measured after the conversion, since the ANSI text may differ in length from the wide one.
  if (bufferLength < path.size() + 1 || buffer == nullptr) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

// unique == 0: creates a new empty file "<path>\<prefix up to 3 characters><hex>.TMP" (never an
// existing one) and returns its number; otherwise only builds the name.
UINT WINAPI GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (pathName == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string folder(pathName);
  // An empty folder gets no separator, as that would turn a relative name into one at the root.
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  std::u16string start = prefix == nullptr ? std::u16string() : std::u16string(prefix).substr(0, 3);
  // Only the low 16 bits go into the name, so at most four hex digits. Folder "C:\T", prefix
  // "setup" and number 0x1234A give "C:\T\set234A.TMP".
  auto nameOf = [&](UINT number) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
    return folder + start + utf16FromUtf8(hex) + u".TMP";
  };
  auto deliver = [&](const std::u16string& name) -> bool {
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    std::memcpy(tempFileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    return true;
  };
  // With a number given, neither the folder nor the file is looked at, so the name may already be
  // in use.
  if (unique != 0) return deliver(nameOf(unique)) ? (unique & 0xFFFF) : 0;

  std::filesystem::path hostFolder;
  DWORD error = 0;
  if (!hostPathOf(folder, hostFolder, error) || !std::filesystem::is_directory(hostFolder)) {
    SetLastError(error != 0 ? error : ERROR_DIRECTORY_NAME_INVALID);
    return 0;
  }
  std::random_device seed;
  UINT number = seed() % 0xFFFF + 1;  // 1..0xFFFF
  // Steps through 1..0xFFFF and wraps from 0xFFFF back to 1, so every number is tried once
  // whatever the random start. 0 is left out because it is the failure result.
  for (int attempt = 0; attempt < 0xFFFF; ++attempt, number = number % 0xFFFF + 1) {
    const std::u16string name = nameOf(number);
    std::filesystem::path host;
    if (!hostPathOf(name, host, error)) {
      SetLastError(error);
      return 0;
    }
    // O_EXCL checks and creates in one step, so two processes cannot both be given the same name.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      // The length is checked only now, so a name too long to return must have its new file
      // removed again.
      if (!deliver(name)) {
        ::unlink(host.c_str());
        return 0;
      }
      return number;
    }
    // Only a taken name is worth another number; other errors, such as a missing permission, would
    // come back each time.
    if (errno != EEXIST) {
      SetLastError(win32ErrorOf(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // extern "C"
