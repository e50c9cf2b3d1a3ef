/*
 * Finds the system's and the maker's folders, creates directories and makes temporary files. Paths
 * come from the shell, the registry or the Win32 calls as UTF-16, and the folder queries pass them
 * through cleanFolder, which converts them to UTF-8 and trims them. The public queries do nothing
 * when the status already holds an error, and they run inside guardMemory, so std::bad_alloc ends
 * up as a report in the status. The BasicString overloads wrap the std::string ones.
 */
#include <shlobj.h>
#include <windows.h>

#include <cctype>
#include <new>
#include <utility>
#include <vector>

#include "failure_report.h"
#include "qosysq/qosysq.h"
#include "qosstutf8/utf_convert.h"
#include "qosysq/utf.h"

namespace qosysq {
namespace {

constexpr DWORD kFolderUnits = 260;
constexpr DWORD kTempPathUnits = 256;

// The cast matters for the bytes of UTF-8 text above 0x7F: a negative char would be outside the
// range std::isspace accepts.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A folder never ends with a backslash (see trimDirectoryString).
std::string cleanFolder(std::u16string_view units) {
    qoerr::Status status;
    qohtl::BasicString text;
    text.reserve(256, status);
    qohtl::StringSink sink{&text, &status};
    qosstutf8::utf16ToUtf8(units.data(), units.data() + units.size(), sink);
    // This function has no status to report through, so a failure to store the text is thrown as
    // bad_alloc, which guardMemory in the calling query turns into the memory-full report.
    if (status.isError()) throw std::bad_alloc();
    trimDirectoryString(text);
    return std::string(text.begin(), text.end());
}

// Runs a std::string folder query and, when it succeeds, puts its result into out.
template <typename Query>
void intoString(qohtl::BasicString& out, qoerr::Status& status, Query query) {
    if (status.isError()) return;
    const std::string value = query(status);
    if (status.isError()) return;
    qohtl::BasicString result;
    result.reserve(256, status);
    result.append(value.data(), value.data() + value.size(), status);
    if (status.isError()) return;
    // out is touched here for the first time, after all steps have succeeded; on a failure it
    // keeps its old content.
    out = std::move(result);
}

std::string makerFolderOf(int csidl, qoerr::Status& status) {
    std::u16string folder;
    getFolderPath(csidl, folder, status);
    if (status.isError()) return {};
    // The cleaned folder has no backslash at its end and none is added here, so the separator has
    // to be part of kMakerFolderName.
    return cleanFolder(folder) + kMakerFolderName;
}

std::string sharedDirectory(const char* valueName, std::uint32_t extraAccess, qoerr::Status& status) {
    std::u16string value;
    // extraAccess selects the registry view: KEY_WOW64_32KEY reads the 32-bit one, 0 leaves the
    // choice to the default of the process.
    readRegistryString(utf8ToUtf16(kInstallerKey), utf8ToUtf16(valueName), extraAccess, value, status);
    if (status.isError()) return {};
    return cleanFolder(value);
}

}  // namespace

// On success the buffer is 260 units long whatever the length of the path, with zeros behind it,
// so a caller has to trim it before use. On failure it is left as it was.
void getFolderPath(int csidl, std::u16string& buffer, qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        std::vector<char16_t> units(kFolderUnits, u'\0');
        const HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, units.data());
        if (FAILED(result)) {
            detail::reportHresult(status, static_cast<std::int32_t>(result), "SHGetFolderPathW failed");
            return;
        }
        buffer.assign(units.data(), units.size());  // whole buffer: the cleaning drops the zero tail
    });
}

std::string getCommonAppDataDirectory(qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::string {
        if (status.isError()) return {};
        return makerFolderOf(CSIDL_COMMON_APPDATA, status);
    });
}

std::string getSharedDirectory64(qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::string {
        if (status.isError()) return {};
        return sharedDirectory(kSharedDir64Value, 0, status);
    });
}

std::string getSharedDirectory(qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::string {
        if (status.isError()) return {};
        return sharedDirectory(kSharedDirValue, KEY_WOW64_32KEY, status);
    });
}

std::string getTempDirectory(qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::string {
        if (status.isError()) return {};
        std::vector<char16_t> units(kTempPathUnits, u'\0');
        for (;;) {
            // The return value has two meanings: the length without the terminator when the path
            // fits, or the size needed when it does not. With 256 units and an answer of 300, the
            // buffer grows to 300 and the call is repeated. The loop checks again because the path
            // may have changed in between.
            const DWORD needed = GetTempPathW(static_cast<DWORD>(units.size()), units.data());
            if (needed == 0) {
                detail::reportWin32(status, detail::kNotFound, GetLastError(), "GetTempPathW failed");
                return {};
            }
            if (needed <= units.size()) break;
            units.assign(needed, u'\0');
        }
        return cleanFolder(std::u16string_view(units.data(), units.size()));
    });
}

std::string getMakerFolder(bool create, qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::string {
        if (status.isError()) return {};
        std::string folder = makerFolderOf(CSIDL_LOCAL_APPDATA | (create ? CSIDL_FLAG_CREATE : 0), status);
        // createDirectory adds one level, so the parent must be there; CSIDL_FLAG_CREATE above has
        // the shell create the local data folder first. If this step fails, the result is empty
        // although the name is known.
        if (create && !status.isError()) createDirectory(folder, status);
        return status.isError() ? std::string() : folder;
    });
}

// On success the file exists on disk and is left there, so removing it is up to the caller.
std::string getTempFileName(qoerr::Status& status) {
    return detail::guardMemory(status, [&]() -> std::string {
        if (status.isError()) return {};
        const std::string folder = getTempDirectory(status);
        if (status.isError()) return {};
        // GetTempFileNameW with unique 0 creates the file itself, so no other process can take the
        // name between choosing and opening it.
        std::vector<char16_t> name(MAX_PATH, u'\0');
        if (GetTempFileNameW(utf8ToUtf16(folder).c_str(), u"qo", 0, name.data()) == 0) {
            detail::reportWin32(status, detail::kFault, GetLastError(), "GetTempFileNameW failed", folder.c_str());
            return {};
        }
        // The name ends at the first zero; the bound on the size keeps the search inside the
        // array.
        std::size_t length = 0;
        while (length < name.size() && name[length] != u'\0') ++length;
        return utf16ToUtf8(std::u16string_view(name.data(), length));
    });
}

void trimDirectoryString(qohtl::BasicString& text) noexcept {
    std::uint64_t length = text.size();
    while (length > 0) {
        const char c = text[length - 1];
        if (!isBlank(c) && c != '\0' && c != '\\') break;
        --length;
    }
    text.eraseAt(length, text.size() - length);
    std::uint64_t first = 0;
    while (first < text.size() && isBlank(text[first])) ++first;
    text.eraseAt(0, first);
}

void getSharedDirectory(qohtl::BasicString& out, qoerr::Status& status) {
    // The lambda picks the std::string overload by its single argument; the bare function name
    // would be ambiguous as a template argument.
    intoString(out, status, [](qoerr::Status& s) { return getSharedDirectory(s); });
}

void getSharedDirectory64(qohtl::BasicString& out, qoerr::Status& status) {
    intoString(out, status, [](qoerr::Status& s) { return getSharedDirectory64(s); });
}

void getCommonAppDataDirectory(qohtl::BasicString& out, qoerr::Status& status) {
    intoString(out, status, [](qoerr::Status& s) { return getCommonAppDataDirectory(s); });
}

void getTempDirectory(qohtl::BasicString& out, qoerr::Status& status) {
    intoString(out, status, [](qoerr::Status& s) { return getTempDirectory(s); });
}

void createDirectory(const std::string& path, qoerr::Status& status) {
    detail::guardMemory(status, [&] {
        if (status.isError()) return;
        const std::u16string widePath = utf8ToUtf16(path);
        if (CreateDirectoryW(widePath.c_str(), nullptr)) return;
        // Saved at once, because GetFileAttributesW below can overwrite the last error.
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            const DWORD attributes = GetFileAttributesW(widePath.c_str());
            // The same error comes up for a file and for a directory of that name. An existing
            // directory counts as success, so the call can be repeated; anything else is reported
            // as a collision.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
            detail::reportWin32(status, detail::kCollision, error, "path exist but not a dir", path.c_str());
        } else if (error == ERROR_PATH_NOT_FOUND) {
            detail::reportWin32(status, detail::kNotFound, error, "parent not found");
        } else {
            detail::reportWin32(status, detail::kFault, error, "CreateDirectoryW failed");
        }
    });
}

}  // namespace qosysq
