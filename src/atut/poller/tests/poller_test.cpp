// The register poll against a scripted register and a clock the test drives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "atut/poller/poller.h"
#include "fake_clock.h"

namespace {

using atut::poller::Pause;
using atut::poller::Poller;
using atut::poller::PollerConfig;
using atut::poller::testing::FakeClock;
using Status = nQOAPALS100::tStatus;

constexpr std::int32_t kTimeoutCode = static_cast<std::int32_t>(0xBFFA807Bu);

// Answers its values in turn, then keeps answering the last one.
struct ScriptedRegister {
  std::vector<std::uint32_t> values;
  std::size_t reads = 0;
  std::uint32_t operator()(Status&) noexcept {
    const std::uint32_t v = values[reads < values.size() ? reads : values.size() - 1];
    ++reads;
    return v;
  }
};

TEST(Poller, ConditionModes) {
  struct Case {
    std::uint32_t value, expected, mask, mode;
    bool holds;
  };
  const Case cases[] = {
      {0x4, 0, 0x6, 0, true},   {0x1, 0, 0x6, 0, false},  // any mask bit set
      {0x6, 0, 0x6, 1, true},   {0x4, 0, 0x6, 1, false},  // all mask bits set
      {0x1, 0, 0x6, 2, true},   {0x2, 0, 0x6, 2, false},  // no mask bit set
      {0x81, 0x80, 0x81, 3, false}, {0x80, 0x80, 0x81, 3, true}, {0xF0, 0x80, 0x81, 3, true},
  };
  for (const Case& c : cases) {
    Status s;
    EXPECT_EQ(Poller::checkCondition(c.value, c.expected, c.mask, c.mode, s), c.holds)
        << std::hex << c.value << " mode " << c.mode;
    EXPECT_EQ(s.code, 0);
  }
  Status s;
  EXPECT_FALSE(Poller::checkCondition(0xFFFFFFFF, 0, 0, 4, s));
  EXPECT_EQ(s.code, -52005);
}

TEST(Poller, EachModeWaitsUntilItsConditionHolds) {
  struct Case {
    std::vector<std::uint32_t> values;
    std::uint32_t expected, mask, mode;
    std::size_t reads;
  };
  const Case cases[] = {
      {{0, 0, 4}, 0, 4, 0, 3},
      {{2, 6, 7}, 0, 6, 1, 2},
      {{1, 3, 8}, 0, 3, 2, 3},
      {{0x01, 0x81, 0x80}, 0x80, 0x81, 3, 3},
  };
  for (const Case& c : cases) {
    FakeClock clock(atut::poller::kNanoseconds, 15'625'000);
    Poller poller(PollerConfig{10, 100, kTimeoutCode, nullptr}, clock, Pause::sleep);
    ScriptedRegister reg{c.values};
    Status s;
    poller.poll(reg, c.expected, c.mask, 100'000, c.mode, s);
    EXPECT_EQ(s.code, 0) << "mode " << c.mode;
    EXPECT_EQ(reg.reads, c.reads) << "mode " << c.mode;
  }
}

TEST(Poller, ConditionAtTheFirstReadMakesNoPause) {
  FakeClock clock(atut::poller::kNanoseconds, 15'625'000);
  Poller poller(PollerConfig{10, 100, kTimeoutCode, nullptr}, clock, Pause::sleep);
  ScriptedRegister reg{{4}};
  Status s;
  poller.poll(reg, 0, 4, 100'000, 1, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(reg.reads, 1u);
  EXPECT_TRUE(clock.delays.empty());
}

TEST(Poller, ZeroTimeoutStillReadsAndThenTimesOut) {
  FakeClock clock(atut::poller::kNanoseconds, 15'625'000);
  Poller poller(PollerConfig{10, 100, kTimeoutCode, nullptr}, clock, Pause::sleep);
  ScriptedRegister reg{{0}};
  Status s;
  poller.poll(reg, 0, 4, 0, 0, s);
  EXPECT_GE(reg.reads, 1u);
  EXPECT_EQ(s.code, kTimeoutCode);
  EXPECT_STREQ(s.file, "atut/poller/Poller");
}

TEST(Poller, ZeroMaximumReadsBackToBackUntilTheDeadline) {
  FakeClock clock(atut::poller::kPicoseconds, 100'000);
  clock.perRead = 1'000'000;  // each clock read lets 1 us pass
  Poller poller(PollerConfig{10, 0, kTimeoutCode, nullptr}, clock, Pause::spin);
  ScriptedRegister reg{{0}};
  Status s;
  poller.poll(reg, 0, 1, 50, 0, s);
  EXPECT_EQ(s.code, kTimeoutCode);
  EXPECT_TRUE(clock.delays.empty());
  // One clock read per pass: about 50 passes, and at least one after the deadline.
  EXPECT_GE(reg.reads, 50u);
  EXPECT_LE(reg.reads, 52u);
}

TEST(Poller, BackOffDoublesUpToTheMaximum) {
  FakeClock clock(atut::poller::kNanoseconds, 0);
  Poller poller(PollerConfig{1000, 8000, kTimeoutCode, nullptr}, clock, Pause::sleep);
  ScriptedRegister reg{{0}};
  Status s;
  poller.poll(reg, 0, 1, 40'000, 0, s);
  EXPECT_EQ(s.code, kTimeoutCode);
  // Pauses of 1, 2, 4, 8, 8, ... ms, each one delay in 100-ns units.
  ASSERT_GE(clock.delays.size(), 6u);
  const std::vector<std::uint64_t> first(clock.delays.begin(), clock.delays.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::uint64_t>{10'000, 20'000, 40'000, 80'000, 80'000, 80'000}));
}

// Every poll instance of the driver (clock, pause, deadline), against hardware that becomes ready
// 1 ms after the poll starts, with the polling thread descheduled for 100 ms at each point of the
// wait in turn: before any clock read, or between a clock read and the register read. The poll
// judges the hardware: a thread that lost the processor past its deadline takes its final reading
// after the deadline, so hardware ready by then is never reported timed out, and hardware that
// never gets ready is given up only on a reading taken after the deadline.
TEST(Poller, ADescheduledPollDecidesOnAReadingTakenAfterItsDeadline) {
  using atut::poller::kNanoseconds;
  using atut::poller::kPicoseconds;
  struct Instance {
    const char* name;
    std::int32_t unit;
    std::uint64_t resolution;
    Pause pause;
    PollerConfig config;
    bool deadline;
    std::uint64_t perRead;  // time a clock read lets pass, so that spinning moves on (0.1 ms)
  };
  const Instance instances[] = {
      {"tick, sleep, no deadline", kNanoseconds, 15'625'000, Pause::sleep, {10'000, 10'000, kTimeoutCode, nullptr},
       false, 0},
      {"tick, sleep", kNanoseconds, 15'625'000, Pause::sleep, {10, 100, kTimeoutCode, nullptr}, true, 0},
      {"counter, spin", kPicoseconds, 100'000, Pause::spin, {1, 10, kTimeoutCode, nullptr}, true, 100'000'000},
      {"counter, spin, no pause", kPicoseconds, 100'000, Pause::spin, {0, 0, kTimeoutCode, nullptr}, true, 100'000'000},
      {"counter, sleep", kPicoseconds, 100'000, Pause::sleep, {0, 1, kTimeoutCode, nullptr}, true, 0},
  };
  constexpr std::uint64_t kTimeoutUs = 30'000;
  for (const Instance& instance : instances) {
    SCOPED_TRACE(instance.name);
    const auto inUnit = [&](std::uint64_t ns) {
      return atut::poller::convertTimeUnits(ns, kNanoseconds, instance.unit);
    };
    struct Outcome {
      std::int32_t code;
      std::uint64_t clockReads, registerReads, lastReadAt;
    };
    // One poll; the thread loses 100 ms before clock read `clockJump` or register read
    // `registerJump` (from 1; 0 for none).
    const auto pollOnce = [&](bool everReady, std::uint64_t clockJump, std::uint64_t registerJump) {
      FakeClock clock(instance.unit, instance.resolution, inUnit(1'000'000'000));
      clock.perRead = instance.perRead;
      clock.jumpAtRead = clockJump;
      clock.jump = inUnit(100'000'000);
      const std::uint64_t start = clock.peek();
      std::uint64_t registerReads = 0, lastReadAt = 0;
      auto status = [&](Status&) noexcept -> std::uint32_t {
        if (++registerReads == registerJump) clock.advance(inUnit(100'000'000));
        lastReadAt = clock.peek();
        return everReady && lastReadAt - start >= inUnit(1'000'000) ? 0u : 1u;  // bit 0: busy
      };
      Poller poller(instance.config, clock, instance.pause);
      Status s;
      atut::poller::Reader reader{&status, [](void* context, Status& st) noexcept {
                                    return (*static_cast<decltype(status)*>(context))(st);
                                  }};
      poller.poll(reader, 0, 1, kTimeoutUs, instance.deadline, atut::poller::kNoBitSet, s);
      return Outcome{s.code, clock.reads, registerReads, lastReadAt - start};
    };

    // An undisturbed poll of hardware that never gets ready shows how many reads a wait makes.
    const Outcome undisturbed = instance.deadline ? pollOnce(false, 0, 0) : pollOnce(true, 0, 0);
    ASSERT_LT(undisturbed.clockReads, 200'000u);
    for (std::uint64_t at = 1; at <= undisturbed.clockReads + 1; ++at) {
      for (const bool atRegister : {false, true}) {
        if (atRegister && at > undisturbed.registerReads + 1) continue;
        const Outcome ready = pollOnce(true, atRegister ? 0 : at, atRegister ? at : 0);
        ASSERT_EQ(ready.code, 0) << (atRegister ? "register read " : "clock read ") << at;
        if (!instance.deadline) continue;
        const Outcome never = pollOnce(false, atRegister ? 0 : at, atRegister ? at : 0);
        ASSERT_EQ(never.code, kTimeoutCode) << at;
        ASSERT_GE(never.lastReadAt, inUnit(kTimeoutUs * 1000)) << (atRegister ? "register read " : "clock read ")
                                                               << at << ": gave up on a reading before the deadline";
      }
    }
  }
}

struct RecordingHandler final : atut::poller::TimeoutHandler {
  int calls = 0;
  void onTimeout(Status&) noexcept override { ++calls; }
};

TEST(Poller, ExpectedBitsOutsideTheMaskNeverMatch) {
  FakeClock clock(atut::poller::kNanoseconds, 15'625'000);
  ScriptedRegister reg{{0xFFFFFFFF}};
  {
    Poller poller(PollerConfig{0, 1, kTimeoutCode, nullptr}, clock, Pause::sleep);
    Status s;
    poller.poll(reg, 0x100, 0xFF, 1000, 3, s);
    EXPECT_EQ(s.code, kTimeoutCode);
  }
  RecordingHandler handler;
  Poller poller(PollerConfig{0, 1, kTimeoutCode, &handler}, clock, Pause::sleep);
  Status s;
  poller.poll(reg, 0x100, 0xFF, 1000, 3, s);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(s.code, 0) << "the handler replaces the code";
}

TEST(Poller, BadModeEndsAfterOnePassWithItsOwnCode) {
  FakeClock clock(atut::poller::kNanoseconds, 15'625'000);
  Poller poller(PollerConfig{10, 100, kTimeoutCode, nullptr}, clock, Pause::sleep);
  ScriptedRegister reg{{0xFFFFFFFF}};
  Status s;
  poller.poll(reg, 0, 1, 1'000'000, 7, s);
  EXPECT_EQ(s.code, -52005);
  EXPECT_EQ(reg.reads, 1u);
}

TEST(Poller, IncomingErrorReadsNothing) {
  FakeClock clock(atut::poller::kNanoseconds, 15'625'000);
  Poller poller(PollerConfig{10, 100, kTimeoutCode, nullptr}, clock, Pause::sleep);
  ScriptedRegister reg{{0}};
  Status s;
  s.code = -1;
  poller.poll(reg, 0, 1, 1000, 0, s);
  EXPECT_EQ(reg.reads, 0u);
  EXPECT_EQ(s.code, -1);
}

}  // namespace
