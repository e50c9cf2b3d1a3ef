// LoadLibrary("name.dll") loads libname.so: from STANDIN_LIBRARY_PATH (':'-separated folders),
// then from this library's own folder, then through the normal dynamic-loader search.
// STANDIN_HIDDEN_LIBRARIES (comma-separated module names) makes LoadLibrary refuse those modules
// with ERROR_MOD_NOT_FOUND, so tests can run as on a machine without them.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "standin/machine_root.h"
#include "standin/modules.h"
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

// Module name of a LoadLibrary argument or list entry: "C:\\x\\Qoivi.DLL", "libqoivi.so" and
// " qoivi " all give "qoivi".
std::string moduleBaseName(std::string name) {
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t first = name.find_first_not_of(" \t");
  const std::size_t last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (endsWithNoCase(name, ".dll")) {
    name.resize(name.size() - 4);
  } else if (endsWithNoCase(name, ".so") && name.compare(0, 3, "lib") == 0) {
    name = name.substr(3, name.size() - 6);
  }
  return name;
}

bool isHidden(const std::u16string& name) {
  const char* hidden = std::getenv("STANDIN_HIDDEN_LIBRARIES");
  if (hidden == nullptr || *hidden == 0) return false;
  const std::string wanted = moduleBaseName(standin::utf8FromUtf16(name));
  const std::string list = hidden;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(',', start);
    const std::string entry = moduleBaseName(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!entry.empty() && entry == wanted) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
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

// Modules this stand-in has handed out, by handle: where each was loaded and from which file, so
// questions about a module answer safely after it has been unloaded (its handle is never
// dereferenced again).
struct ModuleRecord {
  std::uintptr_t base = 0;  // load address, as dl_iterate_phdr reports it
  std::string path;         // file name, as the loader knows it ("" for the executable)
};
std::mutex& moduleTableLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::map<HMODULE, ModuleRecord>& moduleTable() {
  static auto* table = new std::map<HMODULE, ModuleRecord>();
  return *table;
}

HMODULE executableHandle() {
  static void* self = ::dlopen(nullptr, RTLD_NOW);  // the program itself, kept for the process
  return static_cast<HMODULE>(self);
}

// Records a handle that is known to be loaded right now.
HMODULE remember(HMODULE module) {
  if (module == nullptr) return module;
  struct link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return module;
  std::lock_guard<std::mutex> lock(moduleTableLock());
  moduleTable()[module] = ModuleRecord{static_cast<std::uintptr_t>(map->l_addr), map->l_name != nullptr ? map->l_name : ""};
  return module;
}

struct LoadedSearch {
  const ModuleRecord* wanted;
  bool found = false;
};

// The record's module is still loaded: an object with its address and file is in the process.
bool stillLoaded(const ModuleRecord& record) {
  LoadedSearch search{&record};
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<LoadedSearch*>(data);
        const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (static_cast<std::uintptr_t>(info->dlpi_addr) == s->wanted->base && s->wanted->path == name) {
          s->found = true;
          return 1;
        }
        return 0;
      },
      &search);
  return search.found;
}

bool lookupLive(HMODULE module, ModuleRecord& record) {
  {
    std::lock_guard<std::mutex> lock(moduleTableLock());
    auto it = moduleTable().find(module);
    if (it == moduleTable().end()) return false;
    record = it->second;
  }
  return stillLoaded(record);
}

// The address lies in the executable itself (not in a library it loaded).
bool inExecutable(const void* address) {
  struct Search {
    std::uintptr_t address;
    bool found = false;
  } search{reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (s->address >= start && s->address < start + segment.p_memsz) s->found = true;
        }
        return 1;  // the first object is the executable: look no further
      },
      &search);
  return search.found;
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (isHidden(name)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return remember(load(name, RTLD_NOW | RTLD_LOCAL));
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
  if (name == nullptr) return remember(executableHandle());
  HMODULE module = load(name, RTLD_NOW | RTLD_NOLOAD);
  if (module != nullptr) {
    remember(module);
    ::dlclose(module);
  }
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
  // The executable's handle answers for the executable's own exports only (dlsym on it would
  // search every library loaded into the global scope too).
  if (symbol != nullptr && module == executableHandle() && !inExecutable(symbol)) symbol = nullptr;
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

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module == nullptr) module = executableHandle();
  remember(executableHandle());
  ModuleRecord record;
  if (!lookupLive(module, record)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string path = record.path;
  if (path.empty()) {  // the executable
    std::error_code error;
    path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {  // cut and terminated, as Windows does
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD standin_moduleImageVersionKey(HMODULE module) {
  if (module == nullptr) return 0;
  ModuleRecord record;
  if (!lookupLive(module, record)) return 0;
  std::string name = record.path.empty() ? std::string("executable") : record.path;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::uint32_t hash = 2166136261u;  // FNV-1a of the file name: one key per module file
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
  return hash == 0 ? 1 : hash;
}

}  // extern "C"
