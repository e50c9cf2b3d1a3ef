/*
 * Waits for the command engine to go idle, pacing its register reads by the time the current
 * command still needs. waitForCompletion polls the busy bit, asks remainingTime for an estimate
 * and passes it to delay, which sleeps and then spins. A long estimate is handed back to the
 * caller instead of being waited out here.
 */
#include "qozr9_driver/controllers/command_completion_monitor.h"

#include <algorithm>

#include "atut/poller/poll_timer.h"
#include "atut/poller/time_units.h"

namespace qozr9_driver {
namespace {
using Thread = qozr9_driver_codegen::ZR9ThreadRegisterMap;
using Slot = qozr9_driver_codegen::ZR9SlotRegisterMap;
using atut::poller::convertTimeUnits;
constexpr std::uint32_t kBusy = 1u << 21;
constexpr std::uint64_t kSpinTailNs = 100'000;
}  // namespace

// Nanoseconds left in the current wait, or 0 when the top six bits of the register name no timed
// wait. The counts are in units of 100 ns: 25 gives 2500. Widening to 64 bits before the
// multiplication keeps a large count from overflowing.
std::uint64_t CommandCompletionMonitor::remainingTime(armgen::Status& status) noexcept {
  if (status.isFatal()) return 0;
  Thread::Reg10::refresh(thread_->reg10(), status);
  if (status.isFatal()) return 0;
  switch (thread_->reg10().shadow >> 26) {
    case 3:
      Slot::Reg28::refresh(slot_->reg28(), status);
      return status.isFatal() ? 0 : std::uint64_t{slot_->reg28().shadow} * 100;
    case 4:
      Thread::Reg08::refresh(thread_->reg08(), status);
      return status.isFatal() ? 0 : std::uint64_t{thread_->reg08().shadow & 0xFFFFFFu} * 100;
    default:
      return 0;
  }
}

// Returns 0 when the engine is idle or the status is fatal, the remaining milliseconds when the
// estimate exceeds kLongWaitNs, and 1 when it is still busy at the end.
std::uint64_t CommandCompletionMonitor::waitForCompletion(std::uint32_t timeoutMs, armgen::Status& status) noexcept {
  if (status.isFatal()) return 0;
  atut::poller::Clock& clock = *clocks_.counter;
  const std::uint64_t ms = std::min(timeoutMs, kMaximumWaitMs);
  atut::poller::PollTimer duration(clock, atut::poller::PollTimer::durationFor(clock, ms * 1000));
  duration.start();
  armgen::RegisterEntry& reg = thread_->reg00();
  for (;;) {
    if (duration.expired() || status.isFatal()) break;
    Thread::Reg00::refresh(reg, status);
    if ((reg.shadow & kBusy) == 0 || status.isFatal()) break;
    const std::uint64_t remaining = remainingTime(status);
    if (remaining > kLongWaitNs) return remaining / 1'000'000;
    const std::uint64_t elapsed = duration.elapsed();
    // Time may run out between the check at the top and this reading; the comparison keeps the
    // unsigned subtraction from wrapping.
    const std::uint64_t leftNs =
        elapsed >= duration.duration()
            ? 0
            : convertTimeUnits(duration.duration() - elapsed, clock.unit(), atut::poller::kNanoseconds);
    delay(std::min(remaining, leftNs));
  }
  if (status.isFatal()) return 0;
  // One more read after the loop, so a command that finished during the last delay is not reported
  // as busy.
  Thread::Reg00::refresh(reg, status);
  return status.isNotFatal() && (reg.shadow & kBusy) != 0 ? 1 : 0;
}

void CommandCompletionMonitor::delay(std::uint64_t nanoseconds) noexcept {
  if (nanoseconds == 0) return;
  atut::poller::Clock& clock = *clocks_.counter;
  const std::int32_t unit = clock.unit();
  // Both timers count from the start of the delay, so a late wake-up shortens the spin. For
  // 250,000 ns the thread sleeps 150,000 and spins for what is left.
  atut::poller::PollTimer whole(clock, convertTimeUnits(nanoseconds, atut::poller::kNanoseconds, unit));
  whole.start();
  if (nanoseconds > kSpinTailNs) {
    atut::poller::PollTimer sleeping(clock,
                                     convertTimeUnits(nanoseconds - kSpinTailNs, atut::poller::kNanoseconds, unit));
    sleeping.start();
    sleeping.sleepUntilExpired();
  }
  whole.spinUntilExpired();
}

}  // namespace qozr9_driver
