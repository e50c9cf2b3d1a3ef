// A file-backed shared mapping with the first-opener test: the first process to map the file
// (no other process holds it) finds its view zero-filled; later openers see the bytes as they
// are. A shared lock on the whole file marks every holder for as long as the view stays mapped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qoerr/status.h"

namespace qoafa {
class FileLock;
}

namespace qoslid {

struct MappedFile {
    MappedFile();
    ~MappedFile();  // close() when still open
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens or creates the file (Windows path, UTF-8) and maps size bytes of it. Call with the
    // mapping's guarding mutex held: the first-opener test must not interleave with another
    // process's. A failure leaves the record closed.
    void open(const std::string& path, std::uint32_t size, qoerr::Status& status);
    // Releases the shared lock, unmaps, closes the file and the mapping; never fails.
    void close() noexcept;

    HANDLE mapping = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::unique_ptr<qoafa::FileLock> fileLock;
    void* view = nullptr;
    std::uint32_t size = 0;
    bool firstOpener = false;
    bool sharedLockHeld = false;
};

}  // namespace qoslid
