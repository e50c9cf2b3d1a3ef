// Locking, reading and the crash-safe writing of the configuration file.
#include <windows.h>

#include <io.h>

#include <cjson/cJSON.h>

#include <string>

#include "qoapal/win32_status.h"
#include "qoerr/exception.h"
#include "qojsonconfig/lockable_file.h"
#include "qosysq/utf.h"

namespace qojsonconfig {

namespace {

constexpr std::size_t kReadChunk = 128;
constexpr std::int32_t kEndOfData = -52012;

[[noreturn]] void raiseFileError(const char* comment, int line) {
    const DWORD error = GetLastError();
    const std::string message = nQOAPAL000::win32ErrorMessage(error);
    qoerr::ErrorReport report(kEndOfData, "nQOAPALS100::tStatus::kEndOfData", ZR9_COMPONENT_NAME, "LockableFile", line);
    report.addWin32Error(error, message.empty() ? nullptr : message.c_str());
    report.comment(comment);
    report.raise();
}

// Closes a Win32 file handle at scope end.
class HandleCloser {
public:
    explicit HandleCloser(HANDLE handle) noexcept : handle_(handle) {}
    ~HandleCloser() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    HANDLE get() const noexcept { return handle_; }
    bool close() noexcept {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != FALSE;
    }

private:
    HANDLE handle_;
};

bool writeWhole(HANDLE file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 0x40000000u));
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// The journal's content, or false when there is none (or it cannot be read, which a caller
// treats as an incomplete journal).
bool readJournal(const std::u16string& path, std::string& text, bool& exists) {
    HandleCloser file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    exists = file.get() != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND;
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) return false;
        if (count == 0) return true;
        text.append(buffer, count);
    }
}

bool isCompleteJson(const std::string& text) {
    cJSON* tree = cJSON_ParseWithLength(text.data(), text.size());
    const bool complete = tree != nullptr;
    cJSON_Delete(tree);
    return complete;
}

}  // namespace

void LockableFile::lock() {
    EnterCriticalSection(&section_.section);
    try {
        lock_->lock();
    } catch (...) {
        LeaveCriticalSection(&section_.section);
        throw;
    }
}

void LockableFile::unlock() noexcept {
    lock_->unlock();
    LeaveCriticalSection(&section_.section);
}

void LockableFile::readAll(std::string& text) {
    std::rewind(file_);
    std::string content;
    char chunk[kReadChunk];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, file_);
        content.append(chunk, count);
        if (count < sizeof chunk) break;
    }
    if (std::ferror(file_)) {
        std::clearerr(file_);
        raiseFileError("Failed to read file", __LINE__);
    }
    text = std::move(content);
}

void LockableFile::writeInPlace(const std::string& text) {
    std::rewind(file_);
    if (text.size() > 0x7FFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        raiseFileError("Failed to write file", __LINE__);
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        std::clearerr(file_);
        raiseFileError("Failed to write file", __LINE__);
    }
    const int descriptor = _fileno(file_);
    if (std::fflush(file_) != 0 || _chsize(descriptor, static_cast<LONG>(text.size())) != 0 ||
        _commit(descriptor) != 0 || std::ferror(file_)) {
        std::clearerr(file_);
        raiseFileError("Failed to flush file", __LINE__);
    }
}

void LockableFile::writeAll(const std::string& text) {
    const std::u16string journal = qosysq::utf8ToUtf16(journalPath());
    {
        HandleCloser file(CreateFileW(journal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (file.get() == INVALID_HANDLE_VALUE || !writeWhole(file.get(), text)) {
            raiseFileError("Failed to write file", __LINE__);
        }
        if (!FlushFileBuffers(file.get()) || !file.close()) raiseFileError("Failed to flush file", __LINE__);
    }
    writeInPlace(text);
    // The file now holds the whole text: the write succeeded. A journal that cannot be removed
    // holds that same text, and the next transaction's recovery finishes with it.
    DeleteFileW(journal.c_str());
}

void LockableFile::recoverJournal() {
    const std::u16string journal = qosysq::utf8ToUtf16(journalPath());
    std::string text;
    bool exists = false;
    const bool read = readJournal(journal, text, exists);
    if (!exists) return;
    if (read && isCompleteJson(text)) writeInPlace(text);
    // The file is whole either way (the complete journal written into it, or an incomplete one
    // ignored): a journal that cannot be removed stays for the next recovery, and loses nothing.
    DeleteFileW(journal.c_str());
}

}  // namespace qojsonconfig
