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
