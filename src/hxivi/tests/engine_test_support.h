// Shared pieces of the binding's tests: engine placement on the library search path and fresh
// processes (the loaded engine stays for the life of a process, so every loader case runs in one).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zr9test/fresh_process.h"
#include "zr9test/machine_root.h"

namespace hxivitest {

// Copies an engine build into a fresh folder under the module name given ("qoivi", "ivi") and
// puts that folder first on the library search path. A copy, not a link: the loader must see
// a library of its own, distinct from the build's libivi.so.
inline std::filesystem::path placeEngine(const char* builtFile, const char* moduleName) {
    const auto folder = zr9test::machineRoot() / ("engines-" + std::string(moduleName));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(IVI_ENGINE_DIR) / builtFile,
                               folder / ("lib" + std::string(moduleName) + ".so"),
                               std::filesystem::copy_options::overwrite_existing);
    const char* previous = std::getenv("STANDIN_LIBRARY_PATH");
    const std::string path = folder.string() + (previous != nullptr ? ":" + std::string(previous) : "");
    ::setenv("STANDIN_LIBRARY_PATH", path.c_str(), 1);
    return folder;
}

inline void hideEngines(const char* names) { ::setenv("STANDIN_HIDDEN_LIBRARIES", names, 1); }

}  // namespace hxivitest
