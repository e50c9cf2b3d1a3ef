// Watches the connections of requests in flight: when a client connection goes away (its
// process died), the request's requestor is alerted, which ends its user-mode waits.
#pragma once
#include <standin/kernel_host.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace devhost {

class HangupWatcher {
 public:
  HangupWatcher();
  ~HangupWatcher();
  HangupWatcher(const HangupWatcher&) = delete;
  HangupWatcher& operator=(const HangupWatcher&) = delete;

  void watch(int socket, std::shared_ptr<standin::kernel::Requestor> requestor);
  void unwatch(int socket);
  // Test hook: alerts every request in flight of a process, as a user APC would.
  std::size_t alertProcess(std::uint32_t processId);

 private:
  void run();
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex lock_;
  std::map<int, std::shared_ptr<standin::kernel::Requestor>> watched_;
  std::thread thread_;
};

}  // namespace devhost
