/*
 * Copies the generated topology tree to the host folder that stands for a Windows base path, then
 * records that base path in the registry. The base folder is used in two forms: mapped to a host
 * path for the copy, and unchanged as the registry value. Failures surface as exceptions, and one
 * during the copy leaves the registry value as it was, though files already renamed stay replaced.
 */
#include "zr9test/topology_install.h"

#include <standin/machine_root.h>
#include <windows.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utf8.h>

namespace zr9test {
namespace {

std::u16string toUtf16(const std::string& text) { return utf8::utf8to16(text); }

// Every file is written beside its target and renamed into place, so a process that opens it
// meanwhile sees either the old or the new file, never a partly copied one.
void copyTreeAtomically(const std::filesystem::path& source, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    // The process id keeps two installing processes off each other's temporaries: process 1234
    // writes TK11.shw.installing.1234.
    const std::string suffix = ".installing." + std::to_string(::getpid());
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        const fs::path destination = target / fs::relative(entry.path(), source);
        if (entry.is_directory()) {
            fs::create_directories(destination);
            continue;
        }
        fs::create_directories(destination.parent_path());
        fs::path temporary = destination;
        temporary += suffix;
        // Overwriting lets a temporary left by an interrupted run with the same id be reused
        // instead of making the copy throw.
        fs::copy_file(entry.path(), temporary, fs::copy_options::overwrite_existing);
        fs::rename(temporary, destination);
    }
}

}  // namespace

std::string generatedTopologyDataDir() { return ZR9_TOPOLOGY_DATA_DIR; }

void setTopologyBase(const std::string& baseFolder) {
    HKEY key = nullptr;
    LSTATUS error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\RU-Vezava", 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the RU-Vezava registry key: " + std::to_string(error));
    }
    const std::u16string value = toUtf16(baseFolder);
    // The size is in bytes and counts the terminating null: a base of 7 UTF-16 units gives (7 + 1)
    // * 2 = 16.
    error = RegSetValueExW(key, u"QOSwitchPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    // Closed before the result is checked, so the throw below does not leak the key.
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        throw std::runtime_error("cannot write QOSwitchPath: " + std::to_string(error));
    }
}

std::string installTopologyData(const std::string& baseFolder) {
    std::filesystem::path hostBase;
    DWORD error = 0;
    // Mapping and source are checked before anything is written, so a bad base or an unbuilt tree
    // changes nothing.
    if (!standin::hostPathOf(toUtf16(baseFolder), hostBase, error)) {
        throw std::runtime_error("cannot map the topology base folder " + baseFolder);
    }
    const std::filesystem::path source = generatedTopologyDataDir();
    if (!std::filesystem::is_directory(source)) {
        throw std::runtime_error("no generated topology data in " + source.string() + " (build zr9_topology_data)");
    }
    std::filesystem::create_directories(hostBase / "topology");
    copyTreeAtomically(source, hostBase / "topology");
    // Last: readers look the data up through this value.
    setTopologyBase(baseFolder);
    return baseFolder;
}

}  // namespace zr9test
