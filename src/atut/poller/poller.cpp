/*
 * Polls a register until a condition on its masked value holds, the status turns fatal or a
 * deadline passes. poll() reads, tests the value with checkCondition() and backs off through
 * pauseFor(), whose timer sleeps or spins. Without a deadline, only the condition or a fatal
 * status ends the loop.
 */
#include "atut/poller/poller.h"

#include "atut/poller/poll_timer.h"
#include "qoapal/kernel/component.h"

namespace atut::poller {

bool Poller::checkCondition(std::uint32_t value, std::uint32_t expected, std::uint32_t mask, std::uint32_t mode,
                            nQOAPALS100::tStatus& status) noexcept {
  const std::uint32_t masked = value & mask;
  switch (mode) {
    case kAnyBitSet: return masked != 0;
    case kAllBitsSet: return masked == mask;
    case kNoBitSet: return masked == 0;
    // Expected bits outside the mask can never match, such as 0x100 under mask 0xFF.
    case kMaskedEquals: return masked == expected;
    default:
      status.setCodeIfMoreSevere(kInvalidMode, nQOAPAL000::kDriverComponent, kPollerSource, __LINE__);
      return false;
  }
}

void Poller::pauseFor(std::uint64_t microseconds) noexcept {
  PollTimer timer(*clock_, PollTimer::durationFor(*clock_, microseconds));
  timer.start();
  if (pause_ == Pause::sleep) {
    timer.sleepUntilExpired();
  } else {
    timer.spinUntilExpired();
  }
}

void Poller::poll(Reader reader, std::uint32_t expected, std::uint32_t mask, std::uint64_t timeoutMicroseconds,
                  bool withDeadline, std::uint32_t mode, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  PollTimer deadline(*clock_, PollTimer::durationFor(*clock_, timeoutMicroseconds));
  deadline.start();
  std::uint64_t interval = config_.initialInterval;
  for (;;) {
    // Taken before the read, so one read always follows the deadline.
    const bool passed = withDeadline && deadline.expired();
    const std::uint32_t value = reader.read(reader.context, status);
    if (status.isNotFatal() && checkCondition(value, expected, mask, mode, status)) return;
    if (config_.maximumInterval != 0) {
      pauseFor(interval);
      // From 1000 with a maximum of 8000, the pauses run 1000, 2000, 4000, 8000, 8000 us.
      interval = interval * 2 > config_.maximumInterval ? config_.maximumInterval : interval * 2;
    }
    // Tested after the read, so a reading taken past the deadline can still succeed.
    if (passed || status.isFatal()) break;
  }
  // A fatal status from the read or the mode check arrives here too, not just a time-out.
  if (config_.handler != nullptr) {
    config_.handler->onTimeout(status);
  } else {
    status.setCodeIfMoreSevere(config_.timeoutCode, nQOAPAL000::kDriverComponent, kPollerSource, __LINE__);
  }
}

}  // namespace atut::poller
