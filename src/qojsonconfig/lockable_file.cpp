/*
 * Opens the configuration file for shared binary update, creating an empty one when it is missing.
 * openFile converts the path to UTF-16 and tries a plain open first; after a failure it alternates
 * createIfAbsent with another open. When the attempts run out, the last Win32 error goes into the
 * exception.
 */
#include "qojsonconfig/lockable_file.h"

#include <windows.h>

#include <share.h>

#include <string>

#include "qoapal/win32_status.h"
#include "qoerr/exception.h"
#include "qosysq/utf.h"

#ifndef ZR9_COMPONENT_NAME
#error "the configuration file is built per deliverable (zr9_component_copies)"
#endif

namespace qojsonconfig {

namespace {

constexpr int kCreateTries = 6;
constexpr DWORD kRetryMilliseconds = 10;

std::FILE* openForUpdate(const std::u16string& path) { return _wfsopen(path.c_str(), u"r+b", _SH_DENYNO); }

// Creates the file only when it does not exist yet; an existing file is left alone.
void createIfAbsent(const std::u16string& path) {
    // CREATE_NEW fails on an existing file, so one that another process creates meanwhile is not
    // emptied. Share mode 0 keeps others from opening the new file until the handle closes.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

}  // namespace

std::FILE* LockableFile::openFile(const char* utf8Path, bool /*reserved*/) {
    const std::string path = utf8Path == nullptr ? std::string() : std::string(utf8Path);
    const std::u16string widePath = qosysq::utf8ToUtf16(path);
    if (std::FILE* stream = openForUpdate(widePath)) return stream;
    for (int attempt = 1; attempt <= kCreateTries; ++attempt) {
        createIfAbsent(widePath);
        if (std::FILE* stream = openForUpdate(widePath)) return stream;
        // At most five waits, about 50 ms together; none follows the sixth attempt.
        if (attempt < kCreateTries) Sleep(kRetryMilliseconds);
    }
    const DWORD error = GetLastError();
    const std::string message = nQOAPAL000::win32ErrorMessage(error);
    qoerr::ErrorReport report(-52006, "nQOAPALS100::tStatus::kResourceNotFound", ZR9_COMPONENT_NAME, "LockableFile",
                              __LINE__);
    report.addWin32Error(error, message.empty() ? nullptr : message.c_str());
    report.comment("Failed to open file").usage("kUsageTypeFilePath", path.c_str());
    report.raise();
}

}  // namespace qojsonconfig
