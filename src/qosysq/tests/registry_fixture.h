// Writes registry values for the tests through the stand-in registry.
#pragma once

#include <gtest/gtest.h>
#include <qoerr/json_details.h>
#include <qoerr/status.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qosysqtest {

inline void setValue(const std::u16string& subkey, const std::u16string& name, DWORD type,
                     const std::vector<std::uint8_t>& bytes, REGSAM view = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A REG_SZ value with its terminator, as Windows stores one.
inline void setString(const std::u16string& subkey, const std::u16string& name, const std::u16string& text,
                      REGSAM view = 0) {
    std::vector<std::uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    setValue(subkey, name, REG_SZ, bytes, view);
}

inline void createKey(const std::u16string& subkey, REGSAM view = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Text of one root member of a status's details, as written ("<absent>" when missing).
inline std::string member(const qoerr::Status& status, const char* key) {
    const char* text = status.text();
    if (text == nullptr) return "<no text>";
    const char* value = qoerr::jsonFindKey(text, key);
    if (value == nullptr) return "<absent>";
    qoerr::JsonValue parsed;
    if (qoerr::jsonParseValue(value, &parsed) == nullptr) return "<invalid>";
    return std::string(parsed.begin, parsed.end);
}

// The names of the root members in order, to check the fixed report shape.
inline std::vector<std::string> memberNames(const qoerr::Status& status) {
    std::vector<std::string> names;
    const char* p = status.text();
    if (p == nullptr || *p != '{') return names;
    ++p;
    while (*p != '}' && *p != '\0') {
        qoerr::JsonValue key;
        p = qoerr::jsonParseValue(p, &key);
        if (p == nullptr) return {};
        names.emplace_back(key.begin + 1, key.end - 1);
        ++p;  // ':'
        qoerr::JsonValue value;
        p = qoerr::jsonParseValue(p, &value);
        if (p == nullptr) return {};
        if (*p == ',') ++p;
    }
    return names;
}

}  // namespace qosysqtest
