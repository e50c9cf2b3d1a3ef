// Test hook: answers the next device-control requests with STATUS_PENDING instead of passing
// them to the driver, so clients can prove how they treat a request that pends (the module's
// driver never pends one on its own).
#pragma once
#include <atomic>
#include <cstdint>

namespace devhost {

class PendingInjection {
 public:
  // The next count device-control requests pend (replaces what was armed before; 0 disarms).
  void arm(std::uint32_t count) { remaining_.store(count); }
  // True, and one fewer left, when the request at hand is to pend.
  bool take();

 private:
  std::atomic<std::uint32_t> remaining_{0};
};

}  // namespace devhost
