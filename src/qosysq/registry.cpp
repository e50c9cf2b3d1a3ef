/*
 * Reads string values, subkey counts and subkey names under HKEY_LOCAL_MACHINE. The UTF-16
 * functions talk to the registry; the UTF-8 ones convert the names, call their UTF-16 counterpart
 * and convert the result back. A UTF-16 call opens its own key through OpenKey and closes it on
 * return, so no handle is shared between calls. Bodies run inside detail::guardMemory because the
 * buffers and conversions can throw std::bad_alloc. Output is assigned last, so a failed call
 * leaves the caller's buffer as it was.
 */
#include <windows.h>

#include <utility>
#include <vector>

#include "failure_report.h"
#include "qosysq/qosysq.h"
#include "qosysq/utf.h"

namespace qosysq {
namespace {

// A value that fits is read with one query, and a larger one goes through the growth loop. The
// memory-full test refuses an allocation of exactly this size, so change both together.
constexpr DWORD kInitialValueUnits = 256;  // 512 bytes
// Windows limits a key name to 255 characters, so with the terminator it fits and getSubkeyName
// needs no growth loop.
constexpr DWORD kSubkeyNameUnits = 256;

// An open key under HKEY_LOCAL_MACHINE, closed in every case.
class OpenKey {
public:
    // A failed open is reported here, so callers only test the object and return. extraAccess can
    // carry a registry view flag such as KEY_WOW64_32KEY.
    OpenKey(const std::u16string& subkey, std::uint32_t extraAccess, qoerr::Status& status) {
        const LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ | extraAccess, &key_);
        if (error != ERROR_SUCCESS) {
            // The destructor closes whatever is not null, so a failed open must leave null here.
            key_ = nullptr;
            detail::reportWin32(status, detail::kNotFound, static_cast<std::uint32_t>(error), "RegOpenKeyEx failed");
        }
    }
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Text of a UTF-16 buffer up to its first terminator.
std::u16string upToTerminator(const std::vector<char16_t>& units, std::size_t count) {
    // Stored registry strings need not be terminated, so count bounds the scan; without a
    // terminator all count units are the text.
    std::size_t length = 0;
    while (length < count && units[length] != u'\0') ++length;
    return std::u16string(units.data(), length);
}

}  // namespace

void readRegistryString(const std::u16string& subkey, const std::u16string& name, std::uint32_t extraAccess,
                        std::u16string& buffer, qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        OpenKey key(subkey, extraAccess, status);
        if (!key) return;
        std::vector<char16_t> units(kInitialValueUnits);
        DWORD bytes = static_cast<DWORD>(units.size() * sizeof(char16_t));
        LSTATUS error = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr,
                                         reinterpret_cast<LPBYTE>(units.data()), &bytes);
        // A loop rather than a single retry, because another process can enlarge the value between
        // two queries. With 601 bytes stored, the first query fails and sets bytes to 601, the
        // buffer becomes 301 units, and the second query offers 602 bytes.
        while (error == ERROR_MORE_DATA) {
            // Whole units: an odd byte count rounds up, and the spare byte stays zero.
            units.assign((static_cast<std::size_t>(bytes) + 1) / 2, u'\0');
            bytes = static_cast<DWORD>(units.size() * sizeof(char16_t));
            error = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(units.data()),
                                     &bytes);
        }
        if (error != ERROR_SUCCESS) {
            detail::reportWin32(status, detail::kNotFound, static_cast<std::uint32_t>(error), "RegQueryValue failed");
            return;
        }
        // bytes now holds the size actually read, which can be smaller than the buffer. An odd
        // size counts its half unit: 5 bytes give 3 units, the last with a zero high byte.
        buffer = upToTerminator(units, std::min<std::size_t>((static_cast<std::size_t>(bytes) + 1) / 2, units.size()));
    });
}

void readRegistryString(const std::string& subkey, const std::string& name, std::uint32_t extraAccess,
                        std::string& buffer, qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        std::u16string value;
        // The inner call reports its own failures into the same status, so value is converted only
        // if that status is still clear.
        readRegistryString(utf8ToUtf16(subkey), utf8ToUtf16(name), extraAccess, value, status);
        if (!status.isError()) buffer = utf16ToUtf8(value);
    });
}

std::uint32_t getSubkeyCount(const std::u16string& subkey, std::uint32_t extraAccess, qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::uint32_t {
        if (status.isError()) return 0;
        OpenKey key(subkey, extraAccess, status);
        if (!key) return 0;
        DWORD count = 0;
        const LSTATUS error = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS) {
            detail::reportWin32(status, detail::kNotFound, static_cast<std::uint32_t>(error), "RegQueryValue failed");
            return 0;
        }
        return count;
    });
}

std::uint32_t getSubkeyCount(const std::string& subkey, std::uint32_t extraAccess, qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::uint32_t {
        if (status.isError()) return 0;
        return getSubkeyCount(utf8ToUtf16(subkey), extraAccess, status);
    });
}

void getSubkeyName(const std::u16string& subkey, std::uint32_t extraAccess, std::uint32_t index,
                   std::u16string& buffer, qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        OpenKey key(subkey, extraAccess, status);
        if (!key) return;
        std::vector<char16_t> units(kSubkeyNameUnits);
        // On input the length counts room for the terminator; on success RegEnumKeyExW returns it
        // without the terminator.
        DWORD length = kSubkeyNameUnits;
        // Indexes start at 0. One past the last subkey is reported as a failure like any other, so
        // a caller that loops must stop at getSubkeyCount.
        const LSTATUS error =
            RegEnumKeyExW(key.get(), index, units.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS) {
            detail::reportWin32(status, detail::kNotFound, static_cast<std::uint32_t>(error), "RegEnumKey failed");
            return;
        }
        buffer.assign(units.data(), std::min<std::size_t>(length, units.size()));
    });
}

void getSubkeyName(const std::string& subkey, std::uint32_t extraAccess, std::uint32_t index, std::string& buffer,
                   qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        std::u16string name;
        getSubkeyName(utf8ToUtf16(subkey), extraAccess, index, name, status);
        if (!status.isError()) buffer = utf16ToUtf8(name);
    });
}

void readRegistryStringUtf8(const char* subkey, const char* valueName, std::uint32_t extraAccess,
                            qohtl::BasicString& out, qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        std::string value;
        // Null names are read as empty ones, since std::string must not be built from null. An
        // empty value name selects the key's default value.
        readRegistryString(std::string(subkey == nullptr ? "" : subkey), std::string(valueName == nullptr ? "" : valueName),
                           extraAccess | KEY_WOW64_32KEY, value, status);
        if (status.isError()) return;
        // Filled separately because assign can fail; out is replaced only once the whole text is
        // held.
        qohtl::BasicString result;
        result.assign(value.data(), value.size(), status);
        if (!status.isError()) out = std::move(result);
    });
}

}  // namespace qosysq
