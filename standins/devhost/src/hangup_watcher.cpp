/*
 * Runs one thread that sleeps in epoll until the peer of a registered socket hangs up, then alerts
 * the socket's requestor if a request is in flight. The callers' threads and this one meet in the
 * map of watched sockets, under lock_. Only transitions of the connection cost an epoll call;
 * begin and end just flip a flag in the map. The destructor wakes the thread through an eventfd
 * and joins it before the descriptors close.
 */
#include "hangup_watcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace devhost {

namespace {

// An epoll key: the registration in the high half, the socket in the low half.
constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};
std::uint64_t keyOf(int socket, std::uint32_t registration) {
  // Socket 5 with registration 2 gives 0x0000000200000005; the cast to 32 bits keeps a sign
  // extension out of the high half.
  return (std::uint64_t{registration} << 32) | static_cast<std::uint32_t>(socket);
}

}  // namespace

HangupWatcher::HangupWatcher(std::function<void()> afterWait) : afterWait_(std::move(afterWait)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("cannot create the hang-up watcher");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeKey;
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
  ++nextRegistration_;
  // The entry is stored under the same lock as the epoll registration, so an event for it finds
  // the entry in place.
  watched_[socket] = Watched{nextRegistration_, std::move(requestor)};
  epoll_event event{};
  event.events = EPOLLRDHUP;  // only the end of the connection, never its data
  event.data.u64 = keyOf(socket, nextRegistration_);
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
  // The hang-up came between two requests and epoll will not report it again, so the alert has to
  // be raised here.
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
    if (n > 0 && afterWait_) afterWait_();
    for (int i = 0; i < n; ++i) {
      // Hang-ups later in the same batch are dropped, since the watcher is being destroyed.
      if (events[i].data.u64 == kWakeKey) return;
      hungUp(events[i].data.u64);
    }
  }
}

void HangupWatcher::hungUp(std::uint64_t key) {
  std::lock_guard guard(lock_);
  auto found = watched_.find(static_cast<int>(static_cast<std::uint32_t>(key)));
  // Between epoll_wait and this lock the socket may have been unwatched, or its number watched
  // anew: a key with registration 2 then no longer matches an entry with registration 3.
  if (found == watched_.end() || found->second.hungUp || key != keyOf(found->first, found->second.registration)) {
    return;
  }
  if (found->second.inFlight) found->second.requestor->alert();
  // The hang-up stays: registered no longer, it would be reported again and again.
  found->second.hungUp = true;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, found->first, nullptr);
}

}  // namespace devhost
