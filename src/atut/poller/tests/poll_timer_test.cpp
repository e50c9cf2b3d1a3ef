/*
 * Runs the timer against a clock the test drives, so the waits and the delays asked for are exact
 * numbers; the last test reads the kernel clocks instead.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "atut/poller/poll_timer.h"
#include "fake_clock.h"

namespace {

using atut::poller::PollTimer;
using atut::poller::testing::FakeClock;

TEST(PollTimer, HalfAMillisecondLeftOnlyYields) {
  FakeClock clock(atut::poller::kNanoseconds, 0);
  clock.yieldStep = 100'000;
  PollTimer timer(clock, 500'000);
  timer.start();
  timer.sleepUntilExpired();
  EXPECT_TRUE(timer.expired());
  // Each zero delay moves the clock by 100'000 ns, so 500'000 ns take five; with under 1 ms left,
  // no longer delay is asked for.
  ASSERT_EQ(clock.delays.size(), 5u);
  for (std::uint64_t d : clock.delays) EXPECT_EQ(d, 0u);
}

TEST(PollTimer, LongSleepsAreNotCutShort) {
  // 500 s: the delay in 100-ns units is 5e9, beyond 32 bits.
  FakeClock clock(atut::poller::kNanoseconds, 0);
  PollTimer timer(clock, 500'000'000'000ull);
  timer.start();
  timer.sleepUntilExpired();
  ASSERT_FALSE(clock.delays.empty());
  EXPECT_EQ(clock.delays.front(), 5'000'000'000ull);
  EXPECT_EQ(clock.delays.size(), 1u);
}

TEST(PollTimer, ElapsedTimeSurvivesACounterWrap) {
  FakeClock clock(atut::poller::kPicoseconds, 100'000, UINT64_MAX - 1000);
  PollTimer timer(clock, 5000);
  timer.start();
  // The counter passes its maximum and stands at 1999, yet its unsigned difference from the start
  // is still 3000.
  clock.advance(3000);
  EXPECT_EQ(timer.elapsed(), 3000u);
  EXPECT_FALSE(timer.expired());
  clock.advance(3000);
  EXPECT_EQ(timer.elapsed(), 6000u);
  EXPECT_TRUE(timer.expired());
}

TEST(PollTimer, SpinsWithoutDelaying) {
  FakeClock clock(atut::poller::kPicoseconds, 100'000);
  clock.perRead = 1'000'000;
  PollTimer timer(clock, PollTimer::durationFor(clock, 5));
  EXPECT_EQ(timer.duration(), 5'100'000u) << "converted time plus one resolution";
  timer.start();
  // Each read adds 1'000'000 ps, so the sixth check after start() sees 6'000'000, past the
  // duration, and ends the loop.
  timer.spinUntilExpired();
  EXPECT_TRUE(clock.delays.empty());
  EXPECT_GE(clock.reads, 6u);
}

TEST(PollTimer, KernelClocksAgreeWithTheTimeIncrement) {
  EXPECT_EQ(atut::poller::tickClock().resolution(), 15'625'000u) << "156,250 x 100 ns";
  EXPECT_EQ(atut::poller::tickClock().unit(), atut::poller::kNanoseconds);
  EXPECT_EQ(atut::poller::counterClock().unit(), atut::poller::kPicoseconds);
  EXPECT_GT(atut::poller::counterClock().resolution(), 0u);
  // The tick clock moves only in whole increments.
  EXPECT_EQ(atut::poller::tickClock().now() % 15'625'000u, 0u);
}

}  // namespace
