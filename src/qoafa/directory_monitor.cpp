/*
 * Waits on a set of folder change notifications together with a stop event, using one
 * WaitForMultipleObjects call per wait. The constructor opens the handles, wait finds the
 * signalled one and re-arms it, and the destructor closes what is left. The constructor and wait
 * both report through the caller's status: once it holds an error, they return without doing
 * anything until it is cleared. stop touches just the event, which is why it can run beside a
 * wait.
 */
#include "qoafa/directory_monitor.h"

#include <string>

#include "qosysq/utf.h"
#include "report.h"

namespace qoafa {
namespace {

// File and folder names, attributes, size, last write and security.
constexpr DWORD kChangeFilter = 0x11F;

}  // namespace

DirectoryMonitor::DirectoryMonitor(const char* const folders[], std::uint64_t count, qoerr::Status& status) {
    if (status.code < 0) {
        return;
    }
    // Manual reset: once set, the event stays signalled, so waits begun after stop end as well.
    stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent_ == nullptr) {
        detail::reportOsFault(status, detail::kMonitorFile, 232, GetLastError());
        return;
    }
    for (std::uint64_t i = 0; i < count && status.code >= 0; ++i) {
        if (notifications_.size() == kMaxFolders || folders == nullptr || folders[i] == nullptr) {
            // One wait covers at most 63 folders beside the stop event.
            detail::reportOsFault(status, detail::kMonitorFile, 288, ERROR_INVALID_PARAMETER);
            break;
        }
        const std::u16string folder = qosysq::utf8ToUtf16(folders[i]);
        HANDLE notification = FindFirstChangeNotificationW(folder.c_str(), FALSE, kChangeFilter);
        if (notification == INVALID_HANDLE_VALUE) {
            detail::reportOsFault(status, detail::kMonitorFile, 288, GetLastError());
            break;
        }
        notifications_.push_back(notification, status);
        // The handle did not get into the list, so the destructor would not close it.
        if (status.code < 0) {
            FindCloseChangeNotification(notification);
        }
    }
}

DirectoryMonitor::~DirectoryMonitor() {
    for (HANDLE notification : notifications_) {
        if (notification != nullptr) {
            FindCloseChangeNotification(notification);
        }
    }
    if (stopEvent_ != nullptr) {
        CloseHandle(stopEvent_);
    }
}

void DirectoryMonitor::stop() noexcept {
    if (stopEvent_ != nullptr) {
        SetEvent(stopEvent_);
    }
}

// Leaves a null in place instead of removing the entry, so the other indices and watchedCount stay
// as they were.
void DirectoryMonitor::forget(std::uint64_t index) noexcept {
    FindCloseChangeNotification(notifications_[index]);
    notifications_[index] = nullptr;
}

bool DirectoryMonitor::wait(std::uint32_t timeoutMs, qoerr::Status& status) {
    if (status.code < 0) {
        return false;
    }
    if (stopEvent_ == nullptr) {
        detail::reportOsFault(status, detail::kMonitorFile, 330, ERROR_INVALID_HANDLE);
        return false;
    }
    // The stop event first, then the folders still watched; slot k + 1 maps back to folder[k].
    HANDLE waitSet[MAXIMUM_WAIT_OBJECTS];
    std::uint64_t folderOf[MAXIMUM_WAIT_OBJECTS];
    DWORD slots = 0;
    waitSet[slots++] = stopEvent_;
    for (std::uint64_t i = 0; i < notifications_.size(); ++i) {
        if (notifications_[i] != nullptr) {
            // With folder 1 of three forgotten, slots 1 and 2 stand for folders 0 and 2, so a
            // result of 2 must be mapped back through this table.
            folderOf[slots] = i;
            waitSet[slots++] = notifications_[i];
        }
    }
    // With several handles signalled the lowest slot is returned, so stop wins over a pending
    // change.
    const DWORD result = WaitForMultipleObjects(slots, waitSet, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0) {
        return false;
    }
    if (result == WAIT_TIMEOUT) {
        detail::reportTimeout(status, timeoutMs);
        return false;
    }
    if (result < WAIT_OBJECT_0 + 1 || result >= WAIT_OBJECT_0 + slots) {
        detail::reportOsFault(status, detail::kMonitorFile, 330, GetLastError());
        return false;
    }
    const std::uint64_t folder = folderOf[result - WAIT_OBJECT_0];
    // Re-arms before returning, so changes made while the caller handles this one are kept for the
    // next wait.
    if (FindNextChangeNotification(notifications_[folder])) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        // The folder itself is gone: reported once, then no longer waited on (its notification
        // would stay signalled and every later wait would report a change at once).
        forget(folder);
        return true;
    }
    detail::reportOsFault(status, detail::kMonitorFile, 357, error);
    return false;
}

}  // namespace qoafa
