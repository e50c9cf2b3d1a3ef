// Folder change notifications over inotify. A watcher thread per notification turns "the inotify
// descriptor has events" into the signalled state that waits see; re-arming drains the events and
// clears the state. Only the folder itself is watched.
#include <fileapi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "host_errors.h"
#include "standin/machine_root.h"
#include "sync_objects.h"
#include "text.h"

namespace standin {
namespace {

// The inotify events of a Windows filter. Name changes include moves into and out of the folder.
std::uint32_t inotifyMaskOf(DWORD filter) {
  std::uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
  if ((filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) != 0) {
    mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  }
  if ((filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY | FILE_NOTIFY_CHANGE_CREATION)) != 0) {
    mask |= IN_ATTRIB;
  }
  if ((filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) != 0) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if ((filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) != 0) mask |= IN_ACCESS;
  return mask;
}

class ChangeNotificationObject final : public WaitableObject {
 public:
  ChangeNotificationObject(int inotifyFd, int stopFd)
      : WaitableObject(HandleKind::Other), inotifyFd_(inotifyFd), stopFd_(stopFd) {
    watcher_ = std::thread([this] { watch(); });
  }
  ~ChangeNotificationObject() override {
    stop();
    ::close(inotifyFd_);
    ::close(stopFd_);
  }

  bool closableByCloseHandle() const override { return false; }
  void onLastHandleClosed() override { stop(); }

  // Stays signalled until re-armed: a wait does not consume it.
  bool isSignaled(DWORD) const override { return signaled_; }

  DWORD rearm() {
    std::lock_guard<std::mutex> lock(waitLock());
    drain();
    if (folderGone_) return ERROR_ACCESS_DENIED;
    signaled_ = false;
    armed_ = true;
    rearmed_.notify_all();
    return ERROR_SUCCESS;
  }

 private:
  // Reads every pending event; notes when the folder itself went away. Called with waitLock().
  void drain() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(inotifyFd_, buffer, sizeof buffer);
      if (count <= 0) return;  // EAGAIN: nothing more
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) folderGone_ = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void watch() {
    for (;;) {
      pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      std::unique_lock<std::mutex> lock(waitLock());
      if (stopping_) return;
      // A re-arm may have drained the events since poll saw them.
      pollfd pending{inotifyFd_, POLLIN, 0};
      if (::poll(&pending, 1, 0) <= 0) continue;
      signaled_ = true;
      armed_ = false;
      notifyWaiters();
      // The events stay queued until the owner re-arms; until then there is nothing to watch.
      rearmed_.wait(lock, [this] { return armed_ || stopping_; });
      if (stopping_) return;
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(waitLock());
      if (stopping_) return;
      stopping_ = true;
      rearmed_.notify_all();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    if (watcher_.joinable()) watcher_.join();
  }

  int inotifyFd_;
  int stopFd_;
  std::thread watcher_;
  std::condition_variable rearmed_;
  // Guarded by waitLock().
  bool signaled_ = false;
  bool armed_ = true;
  bool folderGone_ = false;
  bool stopping_ = false;
};

std::shared_ptr<ChangeNotificationObject> notificationOf(HANDLE handle) {
  return std::dynamic_pointer_cast<ChangeNotificationObject>(lookupHandle(handle));
}

}  // namespace
}  // namespace standin

extern "C" {

HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR folder, BOOL watchSubtree, DWORD filter) {
  using namespace standin;
  if (folder == nullptr || watchSubtree != FALSE || filter == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::filesystem::path host;
  DWORD error = ERROR_SUCCESS;
  if (!hostPathOf(std::u16string_view(folder, length16(folder)), host, error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd < 0) {
    SetLastError(win32ErrorOf(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (::inotify_add_watch(inotifyFd, host.c_str(), inotifyMaskOf(filter) | IN_ONLYDIR) < 0) {
    const int failure = errno;
    ::close(inotifyFd);
    SetLastError(failure == ENOTDIR ? ERROR_DIRECTORY_NAME_INVALID : win32ErrorOf(failure));
    return INVALID_HANDLE_VALUE;
  }
  const int stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    const int failure = errno;
    ::close(inotifyFd);
    SetLastError(win32ErrorOf(failure));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = insertHandle(std::make_shared<ChangeNotificationObject>(inotifyFd, stopFd));
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextChangeNotification(HANDLE notification) {
  auto object = standin::notificationOf(notification);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD error = object->rearm();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FindCloseChangeNotification(HANDLE notification) {
  if (!standin::notificationOf(notification)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD error = standin::removeHandle(notification, false);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
