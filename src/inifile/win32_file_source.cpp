/*
 * Reads and repositions an open Windows file through its handle, which the destructor closes.
 */
#include "win32_file_source.h"

#include <algorithm>
#include <limits>

namespace inifile {

Win32FileSource::~Win32FileSource() { CloseHandle(file_); }

bool Win32FileSource::read(char* buffer, std::size_t size, std::size_t& got) {
  // ReadFile counts in a DWORD, so a larger request is cut short; callers must go by got, which is
  // 0 with a true result at the end of the file.
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  DWORD done = 0;
  if (!ReadFile(file_, buffer, wanted, &done, nullptr)) {
    got = 0;
    return false;
  }
  got = done;
  return true;
}

bool Win32FileSource::seek(std::uint64_t offset) {
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file_, distance, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace inifile
