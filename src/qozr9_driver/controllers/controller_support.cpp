/*
 * Waits the given number of microseconds on the counter clock by spinning, so the calling thread
 * does not sleep.
 */
#include "qozr9_driver/controllers/controller_support.h"

#include "atut/poller/poll_timer.h"

namespace qozr9_driver {

void spinFor(const ControllerClocks& clocks, std::uint64_t microseconds) noexcept {
  atut::poller::PollTimer timer(*clocks.counter, atut::poller::PollTimer::durationFor(*clocks.counter, microseconds));
  timer.start();
  timer.spinUntilExpired();
}

}  // namespace qozr9_driver
