// A Lua translator created as the registry creates it, destroyed at the end of the scope, and
// helpers to run Lua in its interpreter and to read translation results.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <standin/machine_root.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "qoxlator/lua_xlator.h"
#include "qoxlatorlua/lua.h"

namespace luatest {

struct XlatorDeleter {
    void operator()(qoxlator::Xlator* x) const { x->destroy(x); }
};
using XlatorPtr = std::unique_ptr<qoxlator::Xlator, XlatorDeleter>;

inline XlatorPtr create(qoerr::Status& status, const char* registration = qoxlator::kLuaXlatorRegistration) {
    return XlatorPtr(qoxlator::createLuaXlator(qoxlator::kLuaXlatorName, registration, status));
}

// "return tostring(<expression>)" in the translator's interpreter; "error: " and the message on failure.
inline std::string evaluate(qoxlator::Xlator* x, const std::string& expression) {
    lua_State* L = qoxlatorlua::stateOf(x);
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string message = std::string("error: ") + lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

// Takes a text allocated through the translator's allocator.
inline std::string take(char* text) {
    if (text == nullptr) return "<null>";
    std::string copy = text;
    std::free(text);
    return copy;
}

inline std::string staticDesc(qoxlator::Xlator* x, std::int32_t code, std::uint32_t language, qoerr::Status& status) {
    return take(x->getStaticDesc(x, code, language, &qoxlator::xlatorRealloc, nullptr, &status));
}

inline std::string dynamicDesc(qoxlator::Xlator* x, const std::string& json, std::uint32_t language,
                               qoerr::Status& status, const char* format = "json1") {
    return take(x->getDynamicDesc(x, json.c_str(), language, format, &qoxlator::xlatorRealloc, nullptr, &status));
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Writes an error-text file with one entry (bytes as given) at a Windows path of the machine.
inline void writeErrorFile(const std::string& windowsPath, const std::string& code, const std::string& text) {
    std::filesystem::path host;
    DWORD error = 0;
    const std::u16string wide(windowsPath.begin(), windowsPath.end());
    ASSERT_TRUE(standin::hostPathOf(wide, host, error)) << windowsPath;
    std::filesystem::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<qodocument>\r\n<qoerror code=\"" << code
        << "\">\r\n" << text << "\r\n</qoerror>\r\n</qodocument>\r\n";
}

// Error-text files a test writes, removed when it ends: the next test, or the next run of the
// same one, finds only the installed texts.
class WrittenErrorFiles {
public:
    WrittenErrorFiles() = default;
    WrittenErrorFiles(const WrittenErrorFiles&) = delete;
    WrittenErrorFiles& operator=(const WrittenErrorFiles&) = delete;
    ~WrittenErrorFiles() {
        for (const auto& path : written_) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
    void write(const std::string& windowsPath, const std::string& code, const std::string& text) {
        std::filesystem::path host;
        DWORD error = 0;
        ASSERT_TRUE(standin::hostPathOf(std::u16string(windowsPath.begin(), windowsPath.end()), host, error))
            << windowsPath;
        written_.push_back(host);
        writeErrorFile(windowsPath, code, text);
    }

private:
    std::vector<std::filesystem::path> written_;
};

inline void writeRegistryValue(const char* translatorName, const char* name, const std::string& value) {
    std::u16string key = u"SOFTWARE\\Tarvek\\QO-Xlator\\plugins\\";
    for (const char* p = translatorName; *p != '\0'; ++p) key.push_back(static_cast<char16_t>(*p));
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    const std::u16string wideName(name, name + std::char_traits<char>::length(name));
    const std::u16string wideValue(value.begin(), value.end());
    ASSERT_EQ(RegSetValueExW(handle, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideValue.c_str()),
                             static_cast<DWORD>((wideValue.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

}  // namespace luatest
