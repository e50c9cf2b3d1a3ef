/*
 * Installs the generated error text files, two trees of six languages each, under a shared folder
 * and names that folder in the registry. installErrorTexts maps the Windows folder to a host path,
 * copies the files that errorTextFiles lists and calls writeSharedFolder last, so a failed copy
 * throws before the registry value is touched.
 */
#include "zr9test/error_texts_install.h"

#include <standin/machine_root.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <utf8.h>

namespace zr9test {
namespace {

constexpr std::array<const char*, 6> kLanguageFolders = {"English", "French", "German",
                                                          "Japanese", "Korean", "ChineseS"};
constexpr std::array<const char*, 2> kTrees = {"Errors", "HXerrors/qoSwitch"};

std::u16string toUtf16(const std::string& text) { return utf8::utf8to16(text); }

void writeSharedFolder(const std::string& sharedFolder) {
    HKEY key = nullptr;
    // The 32-bit view is asked for explicitly, so the value lands there whatever the bitness of
    // the caller. An existing key is simply opened, which lets an install be repeated.
    LSTATUS error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\Common\\Installer", 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the Installer registry key: " + std::to_string(error));
    }
    const std::u16string value = toUtf16(sharedFolder);
    // The size is in bytes and includes the terminating NUL: "D:\Shared" has 9 characters, so 20
    // bytes are written.
    error = RegSetValueExW(key, u"QOSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    // Closed before the result is checked, so the throw below does not leak the key.
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        throw std::runtime_error("cannot write QOSHAREDDIR: " + std::to_string(error));
    }
}

}  // namespace

std::string generatedTranslatorDataDir() { return ZR9_TRANSLATOR_DATA_DIR; }

std::vector<std::string> errorTextFiles() {
    std::vector<std::string> files;
    for (const char* tree : kTrees) {
        for (const char* language : kLanguageFolders) {
            files.push_back(std::string(tree) + "/" + language + "/zr9.err");
        }
    }
    return files;
}

std::string installErrorTexts(const std::string& sharedFolder) {
    std::filesystem::path hostShared;
    DWORD error = 0;
    if (!standin::hostPathOf(toUtf16(sharedFolder), hostShared, error)) {
        throw std::runtime_error("cannot map the shared folder " + sharedFolder);
    }
    const std::filesystem::path source = generatedTranslatorDataDir();
    for (const std::string& file : errorTextFiles()) {
        const std::filesystem::path from = source / file;
        // Files copied before a missing one stay in place; the registry value is not written then.
        if (!std::filesystem::is_regular_file(from)) {
            throw std::runtime_error("no generated error texts in " + from.string() + " (build zr9_translator_data)");
        }
        const std::filesystem::path to = hostShared / file;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }
    writeSharedFolder(sharedFolder);
    return sharedFolder;
}

}  // namespace zr9test
