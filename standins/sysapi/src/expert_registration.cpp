/*
 * Reads an expert's registration from the registry and formats GUIDs in the form the registration
 * stores. LoadedExperts compares the two as text, so guidText's capitals and braces have to agree
 * with what was installed. Anything absent, of the wrong type or incomplete yields nullopt.
 */
#include "expert_registration.h"

#include <cstdio>
#include <vector>

namespace standin::sysapi {

namespace {

std::optional<std::u16string> readString(HKEY key, const char16_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and fetches the type and the size in bytes; the second
    // fetches the data.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    // The extra character leaves room for a terminator, since registry strings may be stored
    // without one. "abc" stored with its terminator is 8 bytes, so the buffer has 5 characters and
    // index 4 is zeroed.
    std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    buffer[size / sizeof(char16_t)] = u'\0';
    return std::u16string(buffer.data());
}

}  // namespace

std::optional<ExpertRegistration> readRegistration(const std::u16string& expertName) {
    // An empty name would open the Experts key itself, and a backslash would reach a nested key.
    if (expertName.empty() || expertName.find(u'\\') != std::u16string::npos) return std::nullopt;
    const std::u16string path = std::u16string(kExpertsKey) + expertName;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    auto library = readString(key, u"Library");
    auto expertId = readString(key, u"ExpertId");
    RegCloseKey(key);
    if (!library || library->empty() || !expertId) return std::nullopt;
    return ExpertRegistration{std::move(*library), std::move(*expertId)};
}

std::u16string guidText(const GUID& id) {
    // The text has 38 characters, 39 with the terminator, so it fits.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(id.Data1),
                  static_cast<unsigned>(id.Data2), static_cast<unsigned>(id.Data3), id.Data4[0], id.Data4[1],
                  id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace standin::sysapi
