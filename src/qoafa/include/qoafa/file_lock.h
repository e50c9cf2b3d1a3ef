// A lock of a whole open file (exclusive or shared) against other processes and other handles.
#pragma once

#include <windows.h>

#include <cstdio>

namespace qoafa {

class FileLock {
public:
    // Takes the system handle behind a binary-mode stream and creates the overlapped event;
    // throws qoerr::Exception -52008 when either is unavailable.
    explicit FileLock(std::FILE* file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits as long as another holder keeps the file locked; throws qoerr::Exception on failure.
    void lock();
    // Shared lock of the whole file, waiting as long as an exclusive holder keeps it; throws
    // qoerr::Exception (an OS fault with the system's error) on failure.
    void lockShared();
    // Releases the lock; errors are ignored.
    void unlock() noexcept;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped_{};
};

namespace testing {
// Makes the next count event creations of the file-access classes fail with error.
void failEventCreation(unsigned count, DWORD error) noexcept;
}  // namespace testing

}  // namespace qoafa
