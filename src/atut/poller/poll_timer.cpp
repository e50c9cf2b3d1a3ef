/*
 * Times a wait in its clock's own unit and passes it by delaying or spinning; without start(),
 * elapsed time never grows.
 */
#include "atut/poller/poll_timer.h"

#include "atut/poller/time_units.h"

namespace atut::poller {

std::uint64_t PollTimer::durationFor(Clock& clock, std::uint64_t microseconds) noexcept {
  const std::uint64_t converted = convertTimeUnits(microseconds, kMicroseconds, clock.unit());
  // The extra resolution covers a clock that ticks right after start(); if the sum wraps, the
  // converted time stands alone.
  const std::uint64_t sum = converted + clock.resolution();
  return sum < converted ? converted : sum;
}

void PollTimer::start() noexcept {
  start_ = clock_->now();
  running_ = true;
}

std::uint64_t PollTimer::elapsed() const noexcept {
  // Unsigned subtraction stays right when the counter wraps after the start.
  return running_ ? accumulated_ + (clock_->now() - start_) : accumulated_;
}

void PollTimer::sleepUntilExpired() noexcept {
  for (;;) {
    const std::uint64_t done = elapsed();
    if (duration_ <= done) return;
    const std::uint64_t remainingNs = convertTimeUnits(duration_ - done, clock_->unit(), kNanoseconds);
    // In 64 bits: a 32-bit product would wrap for waits above about 429 s.
    const std::uint64_t wholeMs = remainingNs / 1'000'000;
    // Less than 1 ms left gives a zero delay.
    const std::uint64_t interval = wholeMs > UINT64_MAX / 10'000 ? UINT64_MAX / 10'000 * 10'000 : wholeMs * 10'000;
    clock_->delay(interval > INT64_MAX ? INT64_MAX : interval);
  }
}

void PollTimer::spinUntilExpired() noexcept {
  while (elapsed() < duration_) {
  }
}

}  // namespace atut::poller
