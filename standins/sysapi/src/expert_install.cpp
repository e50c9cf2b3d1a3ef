/*
 * Registers one expert with the framework and prepares its configuration folder, or takes both
 * away again. Install writes the registry key that readRegistration later looks up by expert name,
 * holding the library name and the identifier text, and then creates the folder. Uninstall deletes
 * the same key, then the folder with its contents, and accepts that either may already be gone.
 * Failures surface as std::runtime_error.
 */
#include "standin/expert_install.h"

#include <shlobj.h>
#include <windows.h>

#include <standin/machine_root.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "expert_registration.h"
#include "qoswitch_sae/system_api_expert_info.h"

namespace standin::sysapi {

namespace {

using Info = qoswitch_sae::SystemAPIExpertInfo;

void setString(HKEY key, const char16_t* name, const std::u16string& value) {
    // REG_SZ sizes are in bytes and include the terminator: a two-character value gives (2 + 1) *
    // 2 = 6.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
    if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) != ERROR_SUCCESS) {
        // The key is closed here because the exception skips the caller's own RegCloseKey.
        RegCloseKey(key);
        throw std::runtime_error("the expert's registration value cannot be written");
    }
}

void createFolder(const std::u16string& path) {
    // A folder that already exists counts as success, so installing twice works.
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("the expert's configuration folder cannot be created");
    }
}

}  // namespace

std::u16string switchExpertFolder() {
    char16_t common[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common))) {
        throw std::runtime_error("the common application-data folder is unknown");
    }
    return std::u16string(common) + u"\\Tarvek\\RU-VEZAVA";
}

void installSwitchExpert() {
    const std::u16string path = std::u16string(kExpertsKey) + u"ru-vezava";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("the expert's registration key cannot be created");
    }
    setString(key, u"Library", Info::kLibrary);
    setString(key, u"ExpertId", Info::kExpertIdText);
    RegCloseKey(key);

    const std::u16string folder = switchExpertFolder();
    // CreateDirectoryW makes one level per call, so the parent comes first: cutting at the last
    // backslash turns "...\Tarvek\RU-VEZAVA" into "...\Tarvek".
    createFolder(folder.substr(0, folder.rfind(u'\\')));
    createFolder(folder);
}

void uninstallSwitchExpert() {
    const std::u16string path = std::u16string(kExpertsKey) + u"ru-vezava";
    const LSTATUS deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
        throw std::runtime_error("the expert's registration key cannot be deleted");
    }
    std::filesystem::path folder;
    DWORD error = 0;
    std::error_code removal;
    if (!standin::hostPathOf(switchExpertFolder(), folder, error)) {
        throw std::runtime_error("the expert's configuration folder has no path on the machine root");
    }
    // With an error_code, remove_all reports a file system failure through removal, and a missing
    // folder is no error. The parent folder stays.
    std::filesystem::remove_all(folder, removal);
    if (removal) throw std::runtime_error("the expert's configuration folder cannot be removed: " + removal.message());
}

}  // namespace standin::sysapi
