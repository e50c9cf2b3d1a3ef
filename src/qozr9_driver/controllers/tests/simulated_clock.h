// Simulated time for the controllers' waits: tests move it instead of sleeping.
#pragma once

#include <atomic>
#include <cstdint>

#include "atut/poller/clock.h"
#include "atut/poller/time_units.h"

namespace controllertest {

// Simulated time in nanoseconds; every clock read moves it on by a step so spins progress. A
// test of a time-out of seconds takes a longer step, so its spin makes fewer register reads.
class SimulatedTime {
 public:
  std::uint64_t ns() const { return ns_.load(); }
  std::uint64_t tick() { return ns_.fetch_add(step_) + step_; }
  void advance(std::uint64_t ns) { ns_.fetch_add(ns); }
  void setStep(std::uint64_t ns) { step_ = ns; }

 private:
  std::atomic<std::uint64_t> ns_{1'000'000'000};
  std::atomic<std::uint64_t> step_{100};
};

class SimulatedClock final : public atut::poller::Clock {
 public:
  SimulatedClock(SimulatedTime& time, std::int32_t unit) : time_(&time), unit_(unit) {}
  std::uint64_t now() noexcept override { return time_->tick() * scale(); }
  std::int32_t unit() const noexcept override { return unit_; }
  std::uint64_t resolution() noexcept override { return 100 * scale(); }
  void delay(std::uint64_t interval100ns) noexcept override {
    ++delays;
    time_->advance(interval100ns == 0 ? 50'000 : interval100ns * 100);  // a yield gives up a time slice
  }
  std::uint64_t delays = 0;

 private:
  std::uint64_t scale() const { return unit_ == atut::poller::kPicoseconds ? 1000 : 1; }
  SimulatedTime* time_;
  std::int32_t unit_;
};

}  // namespace controllertest
