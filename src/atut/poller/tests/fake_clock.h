// A clock the test drives: time moves only when the code under test delays (by the delay asked,
// or by a minimum step for a zero-length delay) or when the test advances it.
#pragma once

#include <cstdint>
#include <vector>

#include "atut/poller/clock.h"
#include "atut/poller/time_units.h"

namespace atut::poller::testing {

class FakeClock final : public Clock {
 public:
  FakeClock(std::int32_t unit, std::uint64_t resolution, std::uint64_t start = 0) noexcept
      : yieldStep(convertTimeUnits(100'000, kNanoseconds, unit)), unit_(unit), resolution_(resolution), now_(start) {}

  std::uint64_t now() noexcept override {
    ++reads;
    if (reads == jumpAtRead) now_ += jump;  // the thread lost the processor just before this read
    now_ += perRead;
    return now_;
  }
  std::int32_t unit() const noexcept override { return unit_; }
  std::uint64_t resolution() noexcept override { return resolution_; }
  void delay(std::uint64_t interval100ns) noexcept override {
    delays.push_back(interval100ns);
    const std::uint64_t step = convertTimeUnits(interval100ns * 100, kNanoseconds, unit_);
    now_ += step != 0 ? step : yieldStep;
  }
  void advance(std::uint64_t amount) noexcept { now_ += amount; }
  // The time now, without counting as a read (what the hardware sees).
  std::uint64_t peek() const noexcept { return now_; }

  std::vector<std::uint64_t> delays;
  std::uint64_t reads = 0;
  std::uint64_t perRead = 0;    // time that passes at every clock read (spinning)
  std::uint64_t yieldStep;      // time that a zero-length delay lets pass (0.1 ms)
  std::uint64_t jumpAtRead = 0;  // the clock read (from 1) before which `jump` passes; 0: none
  std::uint64_t jump = 0;

 private:
  std::int32_t unit_;
  std::uint64_t resolution_;
  std::uint64_t now_;
};

}  // namespace atut::poller::testing
