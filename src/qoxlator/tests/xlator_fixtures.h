// Fixture files on the test's machine root, and reading status details.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "qoerr/json_details.h"
#include "qoerr/status.h"
#include "standin/machine_root.h"

namespace xlatortest {

inline std::filesystem::path host(const std::string& windowsPath) {
    std::filesystem::path result;
    DWORD error = 0;
    const std::u16string wide(windowsPath.begin(), windowsPath.end());  // ASCII paths only
    EXPECT_TRUE(standin::hostPathOf(wide, result, error)) << windowsPath;
    return result;
}

// Writes bytes to a Windows path, creating its folders.
inline void writeFile(const std::string& windowsPath, const std::string& bytes) {
    const std::filesystem::path path = host(windowsPath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void makeFolder(const std::string& windowsPath) { std::filesystem::create_directories(host(windowsPath)); }

inline void removeTree(const std::string& windowsPath) { std::filesystem::remove_all(host(windowsPath)); }

// Fixture folders a test fills: empty when it starts, gone when it ends.
class FixtureFolders {
public:
    FixtureFolders(std::initializer_list<const char*> windowsPaths) : paths_(windowsPaths.begin(), windowsPaths.end()) {
        for (const auto& path : paths_) removeTree(path);
    }
    ~FixtureFolders() {
        for (const auto& path : paths_) {
            std::error_code ignored;
            std::filesystem::remove_all(host(path), ignored);
        }
    }
    FixtureFolders(const FixtureFolders&) = delete;
    FixtureFolders& operator=(const FixtureFolders&) = delete;

private:
    std::vector<std::string> paths_;
};

// An error-text file holding the given entries ("<qoerror code=...>" lines included), CR LF ends.
inline std::string errorFile(const std::string& body) {
    std::string text = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<qodocument>\r\n" + body + "</qodocument>\r\n";
    return text;
}

inline std::string entry(const std::string& code, const std::string& description) {
    return "<qoerror code=\"" + code + "\">\r\n" + description + "\r\n</qoerror>\r\n";
}

// A member of the details by a dotted path ("qoxlator_debug.lang"); strings without quotes,
// "<absent>" when missing.
inline std::string member(const char* json, const std::string& path) {
    const char* position = json;
    std::string rest = path;
    for (;;) {
        const std::size_t dot = rest.find('.');
        const std::string key = rest.substr(0, dot);
        position = qoerr::jsonFindKey(position, key.c_str());
        if (position == nullptr) return "<absent>";
        if (dot == std::string::npos) break;
        rest = rest.substr(dot + 1);
    }
    qoerr::JsonValue value;
    if (qoerr::jsonParseValue(position, &value) == nullptr) return "<invalid>";
    std::string text(value.begin, value.end);
    if (value.kind == qoerr::JsonKind::String) text = text.substr(1, text.size() - 2);
    return text;
}

inline std::string member(const qoerr::Status& status, const std::string& path) {
    return status.text() == nullptr ? "<no text>" : member(status.text(), path);
}

}  // namespace xlatortest

namespace xlatortest {

// QOSHAREDDIR names C:\Shared, whose English error texts hold the given entries.
inline void installSharedErrors(const std::string& entries) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\Common\\Installer", 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string value = u"C:\\Shared";
    ASSERT_EQ(RegSetValueExW(key, u"QOSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    writeFile("C:\\Shared\\Errors\\English\\zr9.err", errorFile(entries));
}

}  // namespace xlatortest
