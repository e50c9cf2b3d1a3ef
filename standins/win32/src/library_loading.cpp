// LoadLibrary("name.dll") loads libname.so: from STANDIN_LIBRARY_PATH (':'-separated folders),
// then from this library's own folder, then through the normal dynamic-loader search.
#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "standin/machine_root.h"
#include "text.h"

namespace {

std::filesystem::path ownFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

// "qozr9.dll" or "qozr9" -> "libqozr9.so"; a name already in host form is kept.
std::string hostFileName(std::string name) {
  if (endsWithNoCase(name, ".so") || name.find(".so.") != std::string::npos) return name;
  if (endsWithNoCase(name, ".dll")) name.resize(name.size() - 4);
  return "lib" + name + ".so";
}

// Module names are case-insensitive on Windows: an exact match first, then any spelling.
std::string fileInFolder(const std::filesystem::path& folder, const std::string& file) {
  const auto exact = folder / file;
  std::error_code error;
  if (std::filesystem::exists(exact, error)) return exact.string();
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (standin::equalNoCase16(standin::utf16FromUtf8(entry.path().filename().string()), standin::utf16FromUtf8(file))) {
      return entry.path().string();
    }
  }
  return exact.string();
}

// Candidate host paths of a Windows module name, in search order.
std::vector<std::string> candidates(const std::u16string& name) {
  std::vector<std::string> result;
  const std::string narrow = standin::utf8FromUtf16(name);
  if (narrow.find('\\') != std::string::npos || narrow.find('/') != std::string::npos ||
      narrow.find(':') != std::string::npos) {
    // A path: map its folder, keep the module there.
    std::filesystem::path mapped;
    DWORD error = 0;
    if (standin::hostPathOf(name, mapped, error)) {
      result.push_back((mapped.parent_path() / hostFileName(mapped.filename().string())).string());
    }
    return result;
  }
  const std::string file = hostFileName(narrow);
  std::vector<std::filesystem::path> folders;
  if (const char* searchPath = std::getenv("STANDIN_LIBRARY_PATH")) {
    const std::string searchFolders = searchPath;
    std::size_t start = 0;
    while (start <= searchFolders.size()) {
      const std::size_t end = searchFolders.find(':', start);
      const std::string folder = searchFolders.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!folder.empty()) folders.emplace_back(folder);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (auto own = ownFolder(); !own.empty()) folders.push_back(std::move(own));
  for (const auto& folder : folders) result.push_back(fileInFolder(folder, file));
  result.push_back(file);  // the loader's own search (rpath, LD_LIBRARY_PATH, cache)
  return result;
}

HMODULE load(const std::u16string& name, int mode) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const auto& candidate : candidates(name)) {
    if (candidate.find('/') != std::string::npos && !std::filesystem::exists(candidate)) continue;
    if (void* module = ::dlopen(candidate.c_str(), mode)) return static_cast<HMODULE>(module);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return load(name, RTLD_NOW | RTLD_LOCAL);
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  if (file != nullptr || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(name);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(standin::utf16FromAnsi(name).c_str());
}

// Only modules already loaded are found; the reference count is not raised, as on Windows.
HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) {
    static void* self = ::dlopen(nullptr, RTLD_NOW);  // the program itself, kept for the process
    return static_cast<HMODULE>(self);
  }
  HMODULE module = load(name, RTLD_NOW | RTLD_NOLOAD);
  if (module != nullptr) ::dlclose(module);
  return module;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return GetModuleHandleW(nullptr);
  return GetModuleHandleW(standin::utf16FromAnsi(name).c_str());
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(module, name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (module == nullptr || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
