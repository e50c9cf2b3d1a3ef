#include "hangup_watcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>

namespace devhost {

HangupWatcher::HangupWatcher() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("cannot create the hang-up watcher");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  thread_ = std::thread([this] { run(); });
}

HangupWatcher::~HangupWatcher() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  ::close(epoll_);
}

void HangupWatcher::watch(int socket, std::shared_ptr<standin::kernel::Requestor> requestor) {
  std::lock_guard guard(lock_);
  watched_[socket] = Watched{std::move(requestor)};
  epoll_event event{};
  event.events = EPOLLRDHUP;  // only the end of the connection, never its data
  event.data.fd = socket;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event);
}

void HangupWatcher::unwatch(int socket) {
  std::lock_guard guard(lock_);
  auto found = watched_.find(socket);
  if (found == watched_.end()) return;
  if (!found->second.hungUp) epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
  watched_.erase(found);
}

void HangupWatcher::begin(int socket) {
  std::lock_guard guard(lock_);
  auto found = watched_.find(socket);
  if (found == watched_.end()) return;
  found->second.inFlight = true;
  if (found->second.hungUp) found->second.requestor->alert();
}

void HangupWatcher::end(int socket) {
  std::lock_guard guard(lock_);
  auto found = watched_.find(socket);
  if (found != watched_.end()) found->second.inFlight = false;
}

std::size_t HangupWatcher::alertProcess(std::uint32_t processId) {
  std::lock_guard guard(lock_);
  std::size_t count = 0;
  for (auto& [socket, watched] : watched_) {
    if (watched.inFlight && watched.requestor->processId() == processId) {
      watched.requestor->alert();
      ++count;
    }
  }
  return count;
}

void HangupWatcher::run() {
  for (;;) {
    epoll_event events[16];
    const int n = epoll_wait(epoll_, events, 16, -1);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_) return;
      std::lock_guard guard(lock_);
      auto found = watched_.find(events[i].data.fd);
      if (found == watched_.end() || found->second.hungUp) continue;
      if (found->second.inFlight) found->second.requestor->alert();
      // The hang-up stays: registered no longer, it would be reported again and again.
      found->second.hungUp = true;
      epoll_ctl(epoll_, EPOLL_CTL_DEL, found->first, nullptr);
    }
  }
}

}  // namespace devhost
