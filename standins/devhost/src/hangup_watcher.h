// Watches request connections: when a client connection goes away (its process died) while one
// of its requests is in flight, the request's requestor is alerted, which ends its user-mode
// waits. A connection is registered once for its whole life; marking a request in flight costs
// no system call.
#pragma once
#include <standin/kernel_host.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace devhost {

class HangupWatcher {
 public:
  // `afterWait` (tests only) runs between a wait that returned hang-ups and their handling.
  explicit HangupWatcher(std::function<void()> afterWait = {});
  ~HangupWatcher();
  HangupWatcher(const HangupWatcher&) = delete;
  HangupWatcher& operator=(const HangupWatcher&) = delete;

  void watch(int socket, std::shared_ptr<standin::kernel::Requestor> requestor);
  void unwatch(int socket);
  // A request of the connection is in flight from begin to end; a connection that hung up
  // before its request began has the request alerted at once.
  void begin(int socket);
  void end(int socket);
  // Test hook: alerts every request in flight of a process, as a user APC would.
  std::size_t alertProcess(std::uint32_t processId);

 private:
  struct Watched {
    // A closed socket's number is soon given to a new connection: a hang-up already read for the
    // old registration must not reach the new one.
    std::uint32_t registration = 0;
    std::shared_ptr<standin::kernel::Requestor> requestor;
    bool inFlight = false;
    bool hungUp = false;  // no longer registered with epoll
  };
  void run();
  void hungUp(std::uint64_t key);
  std::function<void()> afterWait_;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex lock_;
  std::map<int, Watched> watched_;
  std::uint32_t nextRegistration_ = 0;
  std::thread thread_;
};

}  // namespace devhost
