// The command FIFO controller and the completion monitor over a simulated module.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_bring_up.h"
#include "qozr9_driver/controllers/command_completion_monitor.h"
#include "qozr9_driver/controllers/command_fifo_controller.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"

namespace controllertest {
namespace {

using qozr9_driver::CommandCompletionMonitor;
using qozr9_driver::CommandFIFOController;
using qozr9_driver::CommandWordList;
using qozr9_driver::SlotRAMAccessController;

constexpr std::uint32_t kPush = 0x22100;

class CommandFifo : public ModuleBringUp {
 protected:
  void build(const std::string& faults = "") {
    up(faults);
    armgen::Status s;
    slotRam = std::make_unique<SlotRAMAccessController>(maps().slot(), s, clocks);
    fifo = std::make_unique<CommandFIFOController>(maps().thread(), maps().sourceStreams(), *slotRam, s, clocks);
    ASSERT_EQ(s.code, 0);
    monitor = std::make_unique<CommandCompletionMonitor>(maps().thread(), maps().slot(), clocks);
    module().clearLog();
  }
  void TearDown() override {
    monitor.reset();
    fifo.reset();
    slotRam.reset();
    ModuleBringUp::TearDown();
  }
  std::int32_t send(const std::vector<std::uint32_t>& words) {
    armgen::Status s;
    fifo->send(CommandWordList{words.size(), words.data()}, s);
    return s.code;
  }
  std::uint32_t slotMode() { return (r32(0x26000) >> 8) & 7u; }

  std::unique_ptr<SlotRAMAccessController> slotRam;
  std::unique_ptr<CommandFIFOController> fifo;
  std::unique_ptr<CommandCompletionMonitor> monitor;
};

TEST_F(CommandFifo, ConstructionLeavesTheFifoRunningWithSlotRamInMode4AndDestructionPausesIt) {
  build();
  EXPECT_TRUE(fifo->started());
  EXPECT_EQ(r32(0x24000) & (1u << 20), 1u << 20);
  EXPECT_EQ(r32(0x22104), 0x01040000u);
  EXPECT_EQ(slotMode(), 4u);
  EXPECT_TRUE(slotRam->held());
  fifo.reset();
  EXPECT_EQ(r32(0x24000) & (1u << 20), 0u);
  EXPECT_EQ(slotMode(), 2u);
}

TEST_F(CommandFifo, ALongListDrainsInBurstsAndEqualWordsAreEachExecuted) {
  build();
  // 3,000 equal waits of 100 us: 0.3 s of engine time, 1,977 words beyond the FIFO depth.
  const std::vector<std::uint32_t> words(3000, 0x10000000u | 1000u);
  const std::uint64_t start = time.ns();
  EXPECT_EQ(send(words), 0);
  EXPECT_LT(time.ns() - start, 1'000'000'000u) << "within the budget";
  EXPECT_EQ(writesOf(kPush).size(), 3000u);
  armgen::Status s;
  while (monitor->waitForCompletion(1000, s) != 0 && s.code == 0) {
  }
  EXPECT_EQ(s.code, 0);
  EXPECT_GE(time.ns() - start, 300'000'000u) << "every one of the equal words was executed";
  EXPECT_FALSE(fifo->isBusy(s));
}

TEST_F(CommandFifo, AStuckFifoFailsAfterTheBudgetAndKeepsWhatWasPushed) {
  build("fifo-stuck");
  const std::vector<std::uint32_t> words(1500, 0x08000000u);
  const std::uint64_t start = time.ns();
  EXPECT_EQ(send(words), static_cast<std::int32_t>(0xBFFA5097u));
  EXPECT_GE(time.ns() - start, 1'000'000'000u);
  EXPECT_LT(time.ns() - start, 1'100'000'000u);
  EXPECT_EQ(writesOf(kPush).size(), 1023u);
  EXPECT_EQ(r32(0x24014), 0u) << "full, no error: the pushed words stay";
}

TEST_F(CommandFifo, FifoErrorsAndAlternationOfPauseAndResume) {
  build();
  EXPECT_EQ(send({}), 0) << "an empty list still checks the error flag";
  EXPECT_EQ(send({0x08000000u, 0x00000000u, 0x08000000u}), static_cast<std::int32_t>(0xBFFA50B4u));
  EXPECT_EQ(writesOf(kPush).size(), 3u);
  EXPECT_EQ(send({}), static_cast<std::int32_t>(0xBFFA50B4u)) << "only a new configuration clears the flag";

  armgen::Status s;
  fifo->resume(s);
  EXPECT_EQ(s.code, static_cast<std::int32_t>(0xBFFA50BAu));
  EXPECT_EQ(slotMode(), 4u);
  armgen::Status p;
  module().clearLog();
  fifo->pause(p);
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(slotMode(), 2u);
  const auto requests = writesOf(0x24000);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0] & 0x030B0000u, 1u << 17) << "the stop request alone";
  EXPECT_EQ(maps().thread().reg00().shadow & 0x030B0000u, 0u) << "pulses leave the shadow after the write";
  fifo->pause(p);
  EXPECT_EQ(p.code, static_cast<std::int32_t>(0xBFFA50BBu));
  armgen::Status r;
  fifo->resume(r);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(slotMode(), 4u);
}

// The stop takes effect when the group end's settling in progress ends: the pause waits for that,
// neither less nor the run-state poll's 20-s budget, and the stopped engine keeps the words queued
// behind it without reading busy. The resume runs them and waits until they have settled.
TEST_F(CommandFifo, APauseDuringASettlingEndsWhenItEndsAndKeepsTheQueueNotBusy) {
  build();
  time.setStep(1'000'000);  // 1 ms per clock read: the spins over seconds take few reads
  module().writeBar0(0x26004, 4, 30'000'000);  // 3 s settling per group end
  constexpr std::uint64_t kSettlingNs = 3'000'000'000;
  constexpr std::uint64_t kSlackNs = 20'000'000;
  ASSERT_EQ(send({0x08000000u, 0x08000000u, 0x08000000u}), 0);
  ASSERT_EQ(r32(0x24010) >> 26, 3u) << "the first group end is settling";
  const std::uint64_t settled = time.ns() + std::uint64_t{r32(0x26028)} * 100;

  armgen::Status p;
  fifo->pause(p);
  EXPECT_EQ(p.code, 0);
  EXPECT_GE(time.ns(), settled) << "the pause returned before the settling ended";
  EXPECT_LT(time.ns(), settled + kSlackNs) << "the pause went on after the settling ended";
  EXPECT_EQ(r32(0x24000) & (1u << 20), 0u);
  EXPECT_EQ((r32(0x24014) >> 16) & 0x3FFu, 1021u) << "the two words behind it stay queued";
  EXPECT_FALSE(fifo->isBusy(p)) << "a stopped engine reads not busy";
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(slotMode(), 2u);

  armgen::Status r;
  std::uint64_t start = time.ns();
  fifo->resume(r);
  EXPECT_EQ(r.code, 0);
  EXPECT_GE(time.ns() - start, 2 * kSettlingNs) << "the resume returned before the kept words settled";
  EXPECT_LT(time.ns() - start, 2 * kSettlingNs + kSlackNs);
  EXPECT_EQ((r32(0x24014) >> 16) & 0x3FFu, 1023u);
  EXPECT_FALSE(fifo->isBusy(r));

  ASSERT_EQ(send({0x08000000u, 0x08000000u, 0x08000000u}), 0);
  start = time.ns();
  fifo.reset();
  EXPECT_GE(time.ns() - start, kSettlingNs - kSlackNs);
  EXPECT_LT(time.ns() - start, kSettlingNs + kSlackNs) << "the pause at destruction waited beyond the current word";
  EXPECT_EQ(r32(0x24000) & (3u << 20), 0u);
}

// The stop's poll wants the run bit at 0 and the busy bit clear. An engine whose FIFO consumes
// nothing has no word in progress and stops at once, handing slot RAM back. One whose busy bit or
// run state never follows fails after the 20-s budget and is left running as it was found,
// with slot RAM still its own.
TEST_F(CommandFifo, APauseFollowsTheEngineKnobs) {
  struct Case {
    const char* knob;
    std::int32_t code;
    bool busyBefore;
    std::uint64_t atLeastNs, belowNs;
    std::uint32_t runAndBusyAfter;  // thread register 0x00 bits 20 and 21
    std::uint32_t slotModeAfter;
  };
  constexpr std::int32_t kTimedOut = static_cast<std::int32_t>(0xBFFA5097u);
  const Case cases[] = {
      {"fifo-stuck", 0, true, 0, 20'000'000, 0, 2},
      {"busy-stuck", kTimedOut, true, 20'000'000'000, 20'020'000'000, 3u << 20, 4},
      {"run-stuck", kTimedOut, false, 20'000'000'000, 20'020'000'000, 1u << 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knob);
    build();
    time.setStep(1'000'000);
    module().setFaults(c.knob);
    ASSERT_EQ(send({0x08000000u, 0x08000000u}), 0);
    armgen::Status s;
    EXPECT_EQ(fifo->isBusy(s), c.busyBefore) << "running with words queued, or a busy bit that stays";
    const std::uint64_t start = time.ns();
    fifo->pause(s);
    EXPECT_EQ(s.code, c.code);
    EXPECT_GE(time.ns() - start, c.atLeastNs);
    EXPECT_LT(time.ns() - start, c.belowNs);
    EXPECT_EQ(r32(0x24000) & (3u << 20), c.runAndBusyAfter);
    EXPECT_EQ(slotMode(), c.slotModeAfter);
    EXPECT_EQ(slotRam->held(), c.slotModeAfter == 4u);
    monitor.reset();
    fifo.reset();
    slotRam.reset();
  }
}

// Waits as a caller of the completion wait does: a remaining time above 200 ms is slept off on
// the simulated time, less 100 ms, and asked again.
void settle(CommandCompletionMonitor& monitor, SimulatedTime& time) {
  armgen::Status s;
  for (std::uint64_t left = monitor.waitForCompletion(1000, s); left != 0 && s.code == 0;
       left = monitor.waitForCompletion(1000, s)) {
    if (left > 200) time.advance((left - 100) * 1'000'000);
  }
  ASSERT_EQ(s.code, 0);
}

// A 30-s settling outlasts the stop's 20-s poll. The stop still pending would halt the engine when
// the settling ends, with the connect behind it never carried out; the pause withdraws it, so the
// engine runs on with slot RAM, and the next pause and resume find it as they expect.
TEST_F(CommandFifo, APauseThatTimesOutLeavesTheEngineRunningWithItsWords) {
  build();
  time.setStep(1'000'000);
  module().writeBar0(0x26004, 4, 300'000'000);  // 30 s settling per group end
  ASSERT_EQ(send({0x08000000u, 0x040000F7u, 0x08000000u}), 0);
  ASSERT_EQ((r32(0x24014) >> 16) & 0x3FFu, 1021u) << "the first group end settles, a connect waits behind it";

  armgen::Status p;
  const std::uint64_t start = time.ns();
  fifo->pause(p);
  EXPECT_EQ(p.code, static_cast<std::int32_t>(0xBFFA5097u));
  EXPECT_GE(time.ns() - start, 20'000'000'000u);
  EXPECT_LT(time.ns() - start, 20'020'000'000u);
  EXPECT_EQ(slotMode(), 4u);
  EXPECT_TRUE(slotRam->held());

  settle(*monitor, time);
  EXPECT_EQ((r32(0x24014) >> 16) & 0x3FFu, 1023u) << "the words behind the settling were carried out";
  EXPECT_EQ(r32(0x24000) & (3u << 20), 1u << 20) << "running and idle";

  armgen::Status again;
  fifo->pause(again);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(slotMode(), 2u);
  fifo->resume(again);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(slotMode(), 4u);
}

// A resume runs the kept words and waits for them to settle. When that wait runs out the run
// request has taken effect all the same: the engine runs, so slot RAM is its own.
TEST_F(CommandFifo, AResumeWhoseSettlingWaitRunsOutStillGivesTheRunningEngineSlotRam) {
  build();
  time.setStep(1'000'000);
  module().writeBar0(0x26004, 4, 150'000'000);  // 15 s settling per group end
  ASSERT_EQ(send({0x08000000u, 0x08000000u, 0x08000000u}), 0);
  armgen::Status p;
  fifo->pause(p);
  ASSERT_EQ(p.code, 0) << "the stop took effect when the first settling ended";
  ASSERT_EQ(slotMode(), 2u);

  armgen::Status r;
  fifo->resume(r);
  EXPECT_EQ(r.code, static_cast<std::int32_t>(0xBFFA5097u)) << "two settlings of 15 s outlast the 20-s wait";
  EXPECT_EQ(r32(0x24000) & (1u << 20), 1u << 20);
  EXPECT_EQ(slotMode(), 4u);
  EXPECT_TRUE(slotRam->held());
  settle(*monitor, time);
  EXPECT_EQ((r32(0x24014) >> 16) & 0x3FFu, 1023u);
}

TEST_F(CommandFifo, CompletionMonitorSeesSlotTimeAndWaitWords) {
  build();
  module().writeBar0(0x26004, 4, 30'000);  // 3 ms settling
  ASSERT_EQ(send({0x08000000u}), 0);
  armgen::Status s;
  const std::uint64_t left = monitor->remainingTime(s);
  EXPECT_GT(left, 2'900'000u);
  EXPECT_LE(left, 3'000'000u);
  EXPECT_TRUE(fifo->isBusy(s));
  const std::uint64_t start = time.ns();
  EXPECT_EQ(monitor->waitForCompletion(1000, s), 0u);
  EXPECT_GE(time.ns() - start, left);
  EXPECT_EQ(monitor->remainingTime(s), 0u) << "no timed wait once idle";

  ASSERT_EQ(send({0x10000000u | 5'000'000u}), 0);  // 500 ms
  const std::uint64_t before = time.ns();
  const std::uint64_t ms = monitor->waitForCompletion(1000, s);
  EXPECT_GE(ms, 499u);
  EXPECT_LE(ms, 500u);
  EXPECT_LT(time.ns() - before, 1'000'000u) << "returned at once";

  time.advance(400'000'000);  // 100 ms left
  EXPECT_EQ(monitor->waitForCompletion(10, s), 1u) << "the time was up first";
  EXPECT_EQ(monitor->waitForCompletion(1000, s), 0u);
  EXPECT_EQ(monitor->waitForCompletion(0, s), 0u);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
}  // namespace controllertest
