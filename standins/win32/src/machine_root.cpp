// The machine root and the mapping of Windows paths below it.
#include "standin/machine_root.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "text.h"

namespace standin {
namespace {

bool invalidNameCharacter(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// Appends the existing entry of path whose name matches name without regard to case, else name
// itself; false when there is no such entry (so nothing below it exists either). Appends in
// place: mapping stays linear in the length of the path.
bool appendMatchingEntry(std::filesystem::path& path, const std::u16string& name) {
  std::error_code error;
  path /= utf8FromUtf16(name);
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return true;
  std::filesystem::directory_iterator it(path.parent_path(), error);
  if (error) return false;
  for (const auto& entry : it) {
    if (equalNoCase16(utf16FromUtf8(entry.path().filename().string()), name)) {
      path.replace_filename(entry.path().filename());
      return true;
    }
  }
  return false;
}

// Longest path Windows accepts, in UTF-16 units.
constexpr std::size_t kMaximumPathLength = 32767;

}  // namespace

std::filesystem::path machineRoot() {
  if (const char* root = std::getenv("STANDIN_ROOT"); root != nullptr && *root != 0) return root;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    return std::filesystem::path(home) / ".local/share/zr9-standin-root";
  }
  return std::filesystem::path("/tmp") / ("zr9-standin-root-" + std::to_string(::getuid()));
}

bool hostPathOf(std::u16string_view windowsPath, std::filesystem::path& hostPath, DWORD& error) {
  if (windowsPath.size() > kMaximumPathLength) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  std::u16string path(windowsPath);
  for (auto& c : path) {
    if (c == u'/') c = u'\\';
  }
  if (path.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (path.rfind(u"\\\\?\\", 0) == 0) {
    path.erase(0, 4);
    if (path.rfind(u"UNC\\", 0) == 0) {
      error = ERROR_BAD_NETPATH;
      return false;
    }
  } else if (path.rfind(u"\\\\.\\", 0) == 0) {
    error = ERROR_FILE_NOT_FOUND;  // device namespace: no such device here
    return false;
  } else if (path.rfind(u"\\\\", 0) == 0) {
    error = ERROR_BAD_NETPATH;
    return false;
  }

  std::filesystem::path base;
  std::u16string rest;
  if (path.size() >= 2 && path[1] == u':') {
    const char16_t letter = upcase16(path[0]);
    if (letter < u'A' || letter > u'Z') {
      error = ERROR_INVALID_NAME;
      return false;
    }
    base = machineRoot() / std::string(1, static_cast<char>(letter));
    rest = path.substr(2);
  } else if (path[0] == u'\\') {
    base = machineRoot() / "C";
    rest = path;
  } else {
    std::error_code cwdError;
    base = std::filesystem::current_path(cwdError);
    if (cwdError) {
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    rest = path;
  }
  if (base.filename() == "C") {
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);  // drive C: always exists
  }

  std::vector<std::u16string> components;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = rest.find(u'\\', start);
    std::u16string component = rest.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (component == u"..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != u".") {
      // Windows drops trailing dots and blanks of a name.
      while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.pop_back();
      if (component.empty()) {
        error = ERROR_INVALID_NAME;
        return false;
      }
      for (char16_t c : component) {
        if (invalidNameCharacter(c)) {
          error = ERROR_INVALID_NAME;
          return false;
        }
      }
      components.push_back(std::move(component));
    }
    if (end == std::u16string::npos) break;
    start = end + 1;
  }

  std::filesystem::path result = base;
  bool existing = true;
  for (const auto& component : components) {
    if (existing) {
      existing = appendMatchingEntry(result, component);
    } else {
      result /= utf8FromUtf16(component);
    }
  }
  hostPath = std::move(result);
  error = ERROR_SUCCESS;
  return true;
}

}  // namespace standin
