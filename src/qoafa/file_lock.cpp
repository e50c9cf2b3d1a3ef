/*
 * Locks a whole file through the system handle of a C stream, with one OVERLAPPED and its event
 * reused by each lock and unlock. A call that returns false goes to settle, which waits for a
 * pending result and records a failure in a local status. lock and lockShared turn that status
 * into an exception, while unlock drops it. The stream stays the caller's and must remain open as
 * long as the lock is used.
 */
#include "qoafa/file_lock.h"

#include <io.h>

#include <atomic>
#include <exception>

#include "report.h"

namespace qoafa {
namespace {

// Serves as both the low and the high half of the length; with the zero offset in overlapped_ the
// range starts at the first byte.
constexpr DWORD kWholeFile = 0xFFFFFFFF;

std::atomic<unsigned> failingEventCreations{0};
std::atomic<DWORD> injectedEventError{0};

HANDLE createAutoResetEvent() {
    unsigned pending = failingEventCreations.load();
    while (pending > 0) {
        // A failed exchange reloads pending, so with threads competing each injected failure is
        // used once.
        if (failingEventCreations.compare_exchange_weak(pending, pending - 1)) {
            SetLastError(injectedEventError.load());
            return nullptr;
        }
    }
    return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

// Completes a pending lock or unlock; a failure is recorded at line 67, any other error at 72.
void settle(HANDLE file, OVERLAPPED& overlapped, qoerr::Status& status) {
    // Must come first: another system call could overwrite the error of the failed lock or unlock.
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        DWORD transferred = 0;
        if (!GetOverlappedResult(file, &overlapped, &transferred, TRUE)) {
            detail::reportOsFault(status, detail::kLockFile, 67, GetLastError());
        }
        return;
    }
    detail::reportOsFault(status, detail::kLockFile, 72, error);
}

}  // namespace

namespace testing {
void failEventCreation(unsigned count, DWORD error) noexcept {
    // The error is stored before the count, so a creation that sees the new count also finds its
    // error.
    injectedEventError.store(error);
    failingEventCreations.store(count);
}
}  // namespace testing

FileLock::FileLock(std::FILE* file) {
    qoerr::Status status;
    const int descriptor = file != nullptr ? _fileno(file) : -1;
    file_ = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (file_ == INVALID_HANDLE_VALUE) {
        // A text-mode stream has no system handle to lock.
        detail::reportOsFault(status, detail::kLockFile, 41, ERROR_INVALID_HANDLE);
        qoerr::Status::throwIfError(status);
    }
    overlapped_.hEvent = createAutoResetEvent();
    if (overlapped_.hEvent == nullptr) {
        detail::reportOsFault(status, detail::kLockFile, 41, GetLastError());
        qoerr::Status::throwIfError(status);
    }
}

FileLock::~FileLock() {
    if (overlapped_.hEvent != nullptr) {
        CloseHandle(overlapped_.hEvent);
    }
}

void FileLock::lock() {
    qoerr::Status status;
    if (!LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, kWholeFile, kWholeFile, &overlapped_)) {
        settle(file_, overlapped_, status);
    }
    // A second exception escaping during unwinding would terminate the program, so in that state
    // the failure is dropped and the call returns normally.
    if (status.code < 0 && std::uncaught_exceptions() == 0) {
        qoerr::Status::throwIfError(status);
    }
}

void FileLock::lockShared() {
    qoerr::Status status;
    if (!LockFileEx(file_, 0, 0, kWholeFile, kWholeFile, &overlapped_)) {
        settle(file_, overlapped_, status);
    }
    if (status.code < 0 && std::uncaught_exceptions() == 0) {
        qoerr::Status::throwIfError(status);
    }
}

void FileLock::unlock() noexcept {
    qoerr::Status discarded;
    if (!UnlockFileEx(file_, 0, kWholeFile, kWholeFile, &overlapped_)) {
        try {
            settle(file_, overlapped_, discarded);
        } catch (...) {
            // unlock never throws; the outcome is not reported
        }
    }
}

}  // namespace qoafa
