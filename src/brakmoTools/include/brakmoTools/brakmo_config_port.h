// The configuration-port steps of the FPGA download: enabling and configuring the programming
// port (IsolationPortRegMap 0x04, through the isolation port) and the download FIFO's ready wait
// (Brakmo 0x448).
#pragma once

#include <cstdint>

#include "atut/poller/clock.h"
#include "atut/poller/poller.h"
#include "brakmoTools/armgen/Brakmo.h"
#include "brakmoTools/armgen/IsolationPortRegMap.h"

namespace brakmoTools {

inline constexpr std::int32_t kPortStateTimedOut = static_cast<std::int32_t>(0xBFFA807Cu);
inline constexpr std::int32_t kFifoNotReady = static_cast<std::int32_t>(0xBFFA807Fu);

class BrakmoConfigPort {
 public:
  BrakmoConfigPort(IsolationPortRegMap& isolation, Brakmo& brakmo,
                   atut::poller::Clock& clock = atut::poller::tickClock()) noexcept
      : isolation_(&isolation), brakmo_(&brakmo), clock_(&clock) {}

  // Enable bit set and always written; then waits for enable 1, ready 0.
  void setEnableBit(armgen::Status& status) noexcept;
  // The programming fields set and written when that changed the shadow; then waits for enable 0, ready 1.
  void configure(armgen::Status& status) noexcept;
  // Waits until Brakmo 0x448 AND mask is not 0.
  void pollReady(const atut::poller::PollerConfig& config, std::uint32_t mask, armgen::Status& status) noexcept;

  static constexpr std::uint64_t kTimeoutUs = 500'000;

 private:
  void waitForPortState(std::uint32_t expected, armgen::Status& status) noexcept;

  IsolationPortRegMap* isolation_;
  Brakmo* brakmo_;
  atut::poller::Clock* clock_;
};

}  // namespace brakmoTools
