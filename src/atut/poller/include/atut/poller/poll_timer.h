// A deadline timer on one clock: waits by sleeping or by spinning until its duration has passed.
#pragma once

#include <cstdint>

#include "atut/poller/clock.h"

namespace atut::poller {

class PollTimer {
 public:
  PollTimer(Clock& clock, std::uint64_t duration) noexcept : clock_(&clock), duration_(duration) {}

  // The duration of a wait of `microseconds` on `clock`: converted plus one clock resolution
  // (the converted time alone when that sum would overflow).
  static std::uint64_t durationFor(Clock& clock, std::uint64_t microseconds) noexcept;

  void start() noexcept;
  std::uint64_t elapsed() const noexcept;
  bool expired() const noexcept { return elapsed() >= duration_; }
  std::uint64_t duration() const noexcept { return duration_; }

  // Sleeps in whole milliseconds (a zero-length delay only yields) until expired.
  void sleepUntilExpired() noexcept;
  // Rereads the clock until expired.
  void spinUntilExpired() noexcept;

 private:
  Clock* clock_;
  std::uint64_t start_ = 0;
  std::uint64_t accumulated_ = 0;
  std::uint64_t duration_;
  bool running_ = false;
};

}  // namespace atut::poller
