// The two clocks the driver waits with: the system tick count (nanoseconds) and the performance
// counter (picoseconds), both calibrated once per driver life. Tests give a clock of their own.
#pragma once

#include <cstdint>

namespace atut::poller {

class Clock {
 public:
  // Time stamp in unit(); differences are unsigned, so one wrap of the stamp is harmless.
  virtual std::uint64_t now() noexcept = 0;
  virtual std::int32_t unit() const noexcept = 0;
  // The smallest step of now(), in unit().
  virtual std::uint64_t resolution() noexcept = 0;
  // A non-alertable kernel-mode delay of a relative interval in 100-ns units (0 only yields).
  virtual void delay(std::uint64_t interval100ns) noexcept = 0;

 protected:
  ~Clock() = default;
};

// System tick count times the tick length (KeQueryTimeIncrement x 100 ns).
Clock& tickClock() noexcept;
// Performance counter times its period (10^12 / frequency ps).
Clock& counterClock() noexcept;

}  // namespace atut::poller
