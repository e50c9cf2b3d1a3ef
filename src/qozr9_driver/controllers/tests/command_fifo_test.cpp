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
  reconfigure();  // a stopped, empty FIFO: the pause at destruction does not wait out a stuck queue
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

// A stopped engine keeps its queued words (and reads busy while it holds them): a pause, or the
// pause at destruction, ends once the word being executed is done, not at the run-state time-out.
TEST_F(CommandFifo, APauseWithWordsQueuedStopsAfterTheCurrentWordAndKeepsTheRest) {
  build();
  time.setStep(1'000'000);  // 1 ms per clock read: a wait for the time-out ends in a few reads
  module().writeBar0(0x26004, 4, 1'000'000);  // 100 ms settling per group end
  constexpr std::uint64_t kSettlingNs = 100'000'000;
  ASSERT_EQ(send({0x08000000u, 0x08000000u, 0x08000000u}), 0);

  armgen::Status p;
  std::uint64_t start = time.ns();
  fifo->pause(p);
  EXPECT_EQ(p.code, 0);
  EXPECT_LT(time.ns() - start, 2 * kSettlingNs) << "the stop waited for more than the current word";
  EXPECT_EQ(r32(0x24000) & (1u << 20), 0u);
  EXPECT_TRUE(fifo->isBusy(p)) << "the stopped engine keeps the words still queued";
  EXPECT_EQ(slotMode(), 2u);

  armgen::Status r;
  fifo->resume(r);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fifo->isBusy(r)) << "resumed, the engine ran the words it kept";

  ASSERT_EQ(send({0x08000000u, 0x08000000u, 0x08000000u}), 0);
  start = time.ns();
  fifo.reset();
  EXPECT_LT(time.ns() - start, 2 * kSettlingNs) << "the pause at destruction waited for more than the current word";
  EXPECT_EQ(r32(0x24000) & (1u << 20), 0u);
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
