// FindFirstFileW / FindNextFileW / FindClose over "folder\*". The listing is taken whole when the
// search starts, so a find handle never sees a half-changed folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "handle_table.h"
#include "host_errors.h"
#include "standin/machine_root.h"
#include "text.h"

namespace standin {
namespace {

// Lists a folder by taking a sorted snapshot and handing it out one entry at a time.
// FindFirstFileW builds all entries, moves them into a FindObject, takes the first entry from it
// and only then makes a handle; each FindNextFileW call advances the position in the same object.
// The position is guarded by a mutex, so threads sharing a handle get different entries. The
// handle is given back through FindClose.
class FindObject final : public HandleObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : HandleObject(HandleKind::Find), entries_(std::move(entries)) {}
  bool closableByCloseHandle() const override { return false; }

  // The entry after the current one, or false at the end.
  bool next(WIN32_FIND_DATAW& data) {
    std::lock_guard lock(mutex_);
    if (position_ >= entries_.size()) return false;
    data = entries_[position_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<WIN32_FIND_DATAW> entries_;
  std::size_t position_ = 0;
};

// Shifts the Unix time to 1601 by adding the seconds between the two epochs, then scales to 100-ns
// units. One second and 250 ns after 1970 gives 116444736010000002; the remaining 50 ns are
// dropped.
FILETIME fileTimeOf(const struct timespec& time) {
  // 100-ns units since 1601-01-01.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(time.tv_sec) + 11644473600ull) * 10000000ull +
                          static_cast<ULONGLONG>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Folders and special files return early, so the read-only flag is only ever set on regular files.
DWORD attributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(info.st_mode)) return FILE_ATTRIBUTE_DEVICE;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// False means the entry is left out of the listing, not that the search fails. The data is changed
// only once both checks have passed.
bool makeEntry(const std::filesystem::path& host, const std::u16string& name, WIN32_FIND_DATAW& data) {
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) return false;  // vanished meanwhile, or a dangling link
  // Leaves room for the terminator, which comes from the zeroed structure: the memcpy below copies
  // the characters alone.
  if (name.size() >= MAX_PATH) return false;
  data = WIN32_FIND_DATAW{};
  data.dwFileAttributes = attributesOf(info);
  data.ftCreationTime = fileTimeOf(info.st_ctim);
  data.ftLastAccessTime = fileTimeOf(info.st_atim);
  data.ftLastWriteTime = fileTimeOf(info.st_mtim);
  // Folders keep the size 0 from the cleared structure.
  if (!S_ISDIR(info.st_mode)) {
    const auto size = static_cast<ULONGLONG>(info.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
  }
  std::memcpy(data.cFileName, name.data(), name.size() * sizeof(char16_t));
  return true;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string_view text(pattern);
  // Only a whole-folder pattern is accepted, with at least one character before the "\*".
  // "C:\Data\*" leaves "C:\Data" to be mapped; "C:\Data\*.txt" is refused.
  if (text.size() < 3 || text.substr(text.size() - 2) != u"\\*") {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::filesystem::path folder;
  DWORD error = 0;
  if (!hostPathOf(text.substr(0, text.size() - 2), folder, error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  std::error_code failure;
  if (!std::filesystem::is_directory(folder, failure)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<WIN32_FIND_DATAW> entries;
  std::vector<WIN32_FIND_DATAW> children;
  try {
    WIN32_FIND_DATAW entry;
    // The two dot entries go straight into the result, while the children are collected apart, so
    // sorting cannot move the dots from the front.
    if (makeEntry(folder, u".", entry)) entries.push_back(entry);
    if (makeEntry(folder / "..", u"..", entry)) entries.push_back(entry);
    for (const auto& child : std::filesystem::directory_iterator(folder, failure)) {
      if (makeEntry(child.path(), utf16FromUtf8(child.path().filename().string()), entry)) children.push_back(entry);
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // Catches a folder that could not be opened for listing; the loop then ran over nothing.
  if (failure) {
    SetLastError(win32ErrorOf(failure.value()));
    return INVALID_HANDLE_VALUE;
  }
  std::sort(children.begin(), children.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    return compareNoCase16(a.cFileName, b.cFileName) < 0;
  });
  entries.insert(entries.end(), children.begin(), children.end());
  auto object = std::make_shared<FindObject>(std::move(entries));
  // Uses up the first entry, so FindNextFileW starts with the second. No handle exists yet, so the
  // failure return has none to remove.
  if (!object->next(*data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = insertHandle(std::move(object));
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  auto object = lookupHandleAs<FindObject>(find, HandleKind::Find);
  if (!object || data == nullptr) {
    // The handle is judged first: a bad handle with null data gives ERROR_INVALID_HANDLE.
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->next(*data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE find) {
  // The kind check keeps a file or device handle from being removed through this call.
  if (!lookupHandleAs<FindObject>(find, HandleKind::Find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD error = removeHandle(find, false);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
