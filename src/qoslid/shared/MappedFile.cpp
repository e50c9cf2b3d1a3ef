/*
 * Maps a file into memory as a block that processes share, and zeroes it for the first opener.
 * open goes from the file to its lock, the mapping and the view; the shared lock, held until
 * close, shows later openers that the block is in use.
 */
#include "qoslid/MappedFile.h"

#include <cstring>

#include "qoafa/file_lock.h"
#include "qoerr/exception.h"
#include "qosysq/utf.h"
#include "reports.h"

namespace qoslid {
namespace {

// Random access, temporary and hidden.
constexpr DWORD kFileFlags = FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN;
// 0x10000000 for random access, 0x100 for temporary and 0x2 for hidden.
static_assert(kFileFlags == 0x10000102);

}  // namespace

MappedFile::MappedFile() = default;

MappedFile::~MappedFile() { close(); }

void MappedFile::open(const std::string& path, std::uint32_t bytes, qoerr::Status& status) {
    if (status.isError()) return;
    file = CreateFileW(qosysq::utf8ToUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, kFileFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        detail::reportOsFault(status, GetLastError());
        return;
    }
    try {
        fileLock = std::make_unique<qoafa::FileLock>(file);
        // Nobody else holds the file when the exclusive lock can be had at once.
        firstOpener = fileLock->tryLock();
        if (firstOpener) fileLock->unlock();
        fileLock->lockShared();
        sharedLockHeld = true;
    } catch (const qoerr::Exception& failure) {
        status.mergeFrom(failure.status());
    } catch (const std::bad_alloc&) {
        detail::reportOutOfMemory(status);
    }
    if (status.isError()) {
        close();
        return;
    }
    // A file shorter than bytes is extended by this call.
    mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, bytes, nullptr);
    if (mapping == nullptr) {
        detail::reportOsFault(status, GetLastError());
        close();
        return;
    }
    view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
    if (view == nullptr) {
        detail::reportOsFault(status, GetLastError());
        close();
        return;
    }
    size = bytes;
    // OPEN_ALWAYS keeps the content of an existing file, so what an earlier run left is cleared
    // here.
    if (firstOpener) std::memset(view, 0, bytes);
}

// Also cleans up after a half-finished open: each resource is tested and then reset, so the
// destructor may call this again.
void MappedFile::close() noexcept {
    if (sharedLockHeld) fileLock->unlock();
    sharedLockHeld = false;
    if (view != nullptr) UnmapViewOfFile(view);
    view = nullptr;
    size = 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (mapping != nullptr) CloseHandle(mapping);
    mapping = nullptr;
    fileLock.reset();
}

}  // namespace qoslid
