// The FPGA's relay command side over BAR0, on a clock the test moves by hand.
#include <standin/pxie/command_engine_fpga_side.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim_module_fixture.h"

namespace pxietest {
namespace {

constexpr std::uint32_t kStream = 0x22100, kThread = 0x24000, kSlotBlock = 0x26000, kCounters = 0x28000;
constexpr std::uint32_t kDo04 = 0x204B0;  // DO 0x04

class CommandEngine : public ModuleFixture {
 protected:
  void makeAt(const std::string& faults = "", std::uint16_t deviceId = 0x7A21) {
    module.reset();
    SimModuleConfig config;
    config.deviceId = deviceId;
    config.slot = kSlot;
    config.folder = folder;
    config.faults = faults;
    config.clock = [this] { return std::chrono::nanoseconds(now); };
    module = std::make_shared<SimModule>(std::move(config));
  }
  void up() { program(loadImage("small")); }
  void railOn() {
    w32(kDo04, 0x20);
    now += 1'000'000;
  }
  void startEngine() {
    w32(kStream + 4, 1u << 24);
    w32(kThread, 1u << 16);
  }
  bool closed(std::uint16_t h) {
    return module->withFpgaSide([h](FpgaSide& side) { return dynamic_cast<RelayContacts&>(side).contactClosed(h); });
  }
  std::uint32_t freeEntries() { return (r32(kThread + 0x14) >> 16) & 0x3FF; }

  std::uint64_t now = 1'000'000'000;
};

TEST_F(CommandEngine, DarkUntilConfiguredThenFreshWhileCountersAndLatchingContactsSurvive) {
  makeAt("", 0x7A31);
  EXPECT_EQ(r32(kThread + 0x14), 0xFFFFFFFFu);
  EXPECT_EQ(r32(kCounters), 0xFFFFFFFFu);
  up();
  EXPECT_EQ(r32(kThread + 0x14), 1023u << 16);
  EXPECT_EQ(r32(kSlotBlock), 2u << 8) << "mode 2, enumeration off";
  EXPECT_EQ(r32(kStream + 4), 0u);
  railOn();
  w32(0x22070, 1u << 3);  // counting
  startEngine();
  w32(kStream, 0x040000FDu);  // group 0 field 0: 01
  w32(kStream, 0x08000000u);
  EXPECT_TRUE(closed(0));
  EXPECT_EQ(r32(kCounters), 1u);
  w32(kStream, 0x0u);  // opcode 0
  EXPECT_NE(r32(kThread + 0x14) & 0x80000000u, 0u);

  up();  // a second configuration
  EXPECT_EQ(r32(kThread + 0x14), 1023u << 16) << "empty, error cleared";
  EXPECT_EQ(r32(kThread), 0u) << "stopped";
  EXPECT_EQ(r32(kCounters), 1u);
  EXPECT_TRUE(closed(0)) << "a latching contact keeps its position";
  EXPECT_EQ(r32(0x22070) & 0x100u, 0u) << "counting stopped";
}

// The counters are the file relay-counters.bin in the module's folder, one little-endian word per
// hardware id: a module made again on the folder (a new host) goes on from the counts it finds.
TEST_F(CommandEngine, RelayCountersAreAFileOfTheModulesFolderThatOutlivesTheModule) {
  makeAt();
  up();
  railOn();
  w32(0x22070, 1u << 3);  // counting
  startEngine();
  w32(kStream, 0x040001F7u);  // group 1 field 1: 01 -> hardware id 5 closes
  w32(kStream, 0x08000000u);
  w32(kSlotBlock, 1u << 8);  // mode 1: counters take writes
  w32(kCounters + 4 * 1023, 0xA1B2C3D4u);
  ASSERT_EQ(r32(kCounters + 4 * 5), 1u);

  makeAt();
  up();
  EXPECT_EQ(r32(kCounters + 4 * 5), 1u);
  EXPECT_EQ(r32(kCounters + 4 * 1023), 0xA1B2C3D4u);
  module.reset();
  std::ifstream in(folder / "relay-counters.bin", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 20, bytes.begin() + 24), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()),
            (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST_F(CommandEngine, NonLatchingContactsOpenWhenTheRailGoesOff) {
  makeAt();
  up();
  railOn();
  startEngine();
  w32(kStream, 0x040001F7u);  // group 1 field 1: 01 -> hardware id 5
  w32(kStream, 0x08000000u);
  EXPECT_TRUE(closed(5));
  w32(kDo04, 0);
  now += 999'999;
  EXPECT_TRUE(closed(5));
  EXPECT_EQ(r32(0x22014) & (1u << 19), 0u) << "rail still on";
  now += 1;
  EXPECT_NE(r32(0x22014) & (1u << 19), 0u);
  EXPECT_FALSE(closed(5));
}

TEST_F(CommandEngine, PushesAndTheFifoErrorFlag) {
  makeAt();
  up();
  w32(kStream, 0x08000000u);
  EXPECT_EQ(r32(kThread + 0x14), 0x80000000u | 1023u << 16) << "a push on a disabled stream is dropped";
  up();
  w32(kStream + 4, 1u << 24);
  EXPECT_EQ(r32(kStream + 4), 0x01040000u);
  for (int i = 0; i < 1023; ++i) w32(kStream, 0x08000000u);  // equal words are each pushed
  EXPECT_EQ(r32(kThread + 0x14), 0u);
  EXPECT_EQ(r32(kThread), 0u) << "stopped, the engine holds its words without being busy";
  w32(kStream, 0x08000000u);
  EXPECT_EQ(r32(kThread + 0x14), 0x80000000u) << "a push on a full FIFO raises the flag";
  w32(kThread, 1u << 16);
  EXPECT_EQ(r32(kThread), 1u << 20) << "running, drained (settling time 0)";
}

TEST_F(CommandEngine, TimedWaitsShowTheirStateAndRemainingTime) {
  makeAt();
  up();
  railOn();
  w32(kSlotBlock + 0x04, 50'000);  // 5 ms settling
  w32(kSlotBlock + 0x08, 60'000);  // 6 ms secondary
  w32(kSlotBlock + 0x0C, 1);
  startEngine();
  w32(kStream, 0x08000000u);
  EXPECT_EQ(r32(kThread + 0x10), 3u << 26);
  EXPECT_EQ(r32(kSlotBlock + 0x28), 50'000u);
  now += 2'000'000;
  EXPECT_EQ(r32(kSlotBlock + 0x28), 30'000u);
  w32(kStream, 0x0C000000u);  // flush: until 6 ms after the group end
  w32(kStream, 0x10000000u | 25u);  // then 2.5 us
  now += 3'000'000;
  EXPECT_EQ(r32(kThread + 0x10), 3u << 26);
  EXPECT_EQ(r32(kSlotBlock + 0x28), 10'000u) << "the flush waits for the secondary time";
  now += 1'000'000;
  EXPECT_EQ(r32(kThread + 0x10), 4u << 26);
  EXPECT_EQ(r32(kThread + 0x08), 25u);
  EXPECT_EQ(r32(kSlotBlock + 0x28), 0u);
  EXPECT_NE(r32(kThread) & (1u << 21), 0u);
  now += 2'500;
  EXPECT_EQ(r32(kThread + 0x10), 0u);
  EXPECT_EQ(r32(kThread), 1u << 20) << "idle";

  w32(kStream, 0x13FFFFFFu);
  EXPECT_EQ(r32(kThread + 0x08), 0xFFFFFFu) << "saturated";
}

TEST_F(CommandEngine, SaysWhenItsTimedWaitEnds) {
  makeAt();
  up();
  railOn();
  const auto next = [this] { return module->withFpgaSide([](FpgaSide& side) { return side.nextChange(); }); };
  EXPECT_FALSE(next().has_value()) << "idle: nothing timed";
  w32(kSlotBlock + 0x04, 50'000);  // 5 ms settling
  startEngine();
  w32(kStream, 0x08000000u);
  ASSERT_TRUE(next().has_value());
  EXPECT_EQ(next()->count(), static_cast<std::int64_t>(now + 5'000'000));
  now += 5'000'000;
  EXPECT_FALSE(next().has_value()) << "the wait has ended";
  w32(kStream, 0x08000000u);
  EXPECT_TRUE(next().has_value());
  EXPECT_FALSE(module->nextChange().has_value()) << "a module on a test's clock says nothing to the host";
}

// Bit 21 is "executing or settling": a stop waits for the word in progress and its wait, then the
// stopped engine keeps its queue and reads not busy; a run takes effect at once.
TEST_F(CommandEngine, AStopTakesEffectAfterTheWaitInProgressAndAStoppedEngineKeepsItsQueueNotBusy) {
  makeAt();
  up();
  railOn();
  w32(kSlotBlock + 0x04, 10'000);  // 1 ms settling
  startEngine();
  EXPECT_EQ(r32(kThread), 1u << 20) << "running, nothing to do";
  w32(kStream, 0x08000000u);
  w32(kThread, 1u << 17);  // stop during the settling wait
  w32(kStream, 0x040000FDu);
  w32(kStream, 0x08000000u);
  now += 999'999;
  EXPECT_EQ(r32(kThread), 3u << 20) << "still running and settling: the stop waits for the wait's end";
  now += 1;
  EXPECT_EQ(r32(kThread), 0u) << "stopped with two words queued, not busy";
  EXPECT_EQ(r32(kThread + 0x10), 0u);
  EXPECT_EQ(freeEntries(), 1021u);
  EXPECT_FALSE(closed(0));
  now += 5'000'000;
  EXPECT_EQ(freeEntries(), 1021u) << "a stopped engine takes no words";

  w32(kThread, 1u << 16);
  EXPECT_TRUE(closed(0)) << "the run took effect at once";
  EXPECT_EQ(r32(kThread), 3u << 20) << "running and settling the kept group end";
  now += 1'000'000;
  EXPECT_EQ(r32(kThread), 1u << 20) << "drained";
  w32(kThread, 1u << 17);
  EXPECT_EQ(r32(kThread), 0u) << "a stop of an idle engine takes effect at once";

  // A wait word is a timed wait as well; a run request during the wait cancels the stop.
  w32(kThread, 1u << 16);
  w32(kStream, 0x10000000u | 20u);  // 2 us
  w32(kThread, 1u << 17);
  w32(kThread, 1u << 16);
  now += 2'000;
  EXPECT_EQ(r32(kThread), 1u << 20) << "still running after the wait";
}

// The engine knobs: a stuck FIFO is busy while it runs with words queued but stops at once, since
// no word is in progress; a stuck busy bit holds even in a stopped engine; stuck run requests
// change nothing.
TEST_F(CommandEngine, StuckFifoBusyAndRunKnobs) {
  makeAt("fifo-stuck");
  up();
  startEngine();
  w32(kStream, 0x08000000u);
  EXPECT_EQ(freeEntries(), 1022u) << "nothing consumed";
  EXPECT_EQ(r32(kThread), 3u << 20) << "running with a word queued";
  w32(kThread, 1u << 17);
  EXPECT_EQ(r32(kThread), 0u);
  EXPECT_EQ(freeEntries(), 1022u);

  makeAt("busy-stuck");
  up();
  startEngine();
  EXPECT_EQ(r32(kThread), 1u << 20) << "no word taken yet";
  w32(kStream, 0x08000000u);
  EXPECT_EQ(freeEntries(), 1023u);
  EXPECT_EQ(r32(kThread), 3u << 20) << "drained and still busy";
  w32(kThread, 1u << 17);
  EXPECT_EQ(r32(kThread), 2u << 20) << "stopped and still busy";

  makeAt();
  up();
  startEngine();
  module->setFaults("run-stuck");
  w32(kThread, 1u << 17);
  EXPECT_EQ(r32(kThread), 1u << 20) << "the stop had no effect";
}

TEST_F(CommandEngine, SlotLogicRelayCountsAndTheirKnobs) {
  makeAt();
  up();
  w32(kSlotBlock, 4u << 8);
  EXPECT_EQ(r32(kSlotBlock), 4u << 8);
  w32(kCounters + 4 * 1023, 77);
  EXPECT_EQ(r32(kCounters + 4 * 1023), 0u) << "counters take writes only in mode 1";
  w32(kSlotBlock, 1u << 8 | 1u << 11);
  w32(kCounters + 4 * 1023, 77);
  EXPECT_EQ(r32(kCounters + 4 * 1023), 77u);
  EXPECT_EQ(r32(kSlotBlock), 1u << 8 | 1u << 13) << "enumeration on at the next read";
  w32(0x27010, 0xABCD);
  EXPECT_EQ(r32(0x27010), 0xABCDu);
  w32(0x22070, 1u << 3);
  EXPECT_EQ(r32(0x22070), 1u << 8);
  w32(0x22070, 1u << 2);
  EXPECT_EQ(r32(0x22070), 0u);

  makeAt("slot-mode-stuck+slot-error+enum-stuck+count-not-ready+count-busy+stream-stuck+run-stuck");
  up();
  w32(kSlotBlock, 4u << 8 | 1u << 11);
  EXPECT_EQ(r32(kSlotBlock), 2u << 8 | 1u << 15);
  w32(0x22070, 1u << 3);
  EXPECT_EQ(r32(0x22070), 0x600u);
  w32(kStream + 4, 1u << 24);
  EXPECT_EQ(r32(kStream + 4), 0u);
  w32(kThread, 1u << 16);
  EXPECT_EQ(r32(kThread), 0u);
}

TEST_F(CommandEngine, RailKnobs) {
  makeAt("rail-fault");
  up();
  EXPECT_EQ(r32(0x22018), 1u << 19);

  makeAt("rail-stuck");
  up();
  railOn();
  now += 10'000'000;
  EXPECT_NE(r32(0x22014) & (1u << 19), 0u) << "never follows DO";

  makeAt("rail-on");
  up();
  EXPECT_EQ(r32(0x22014) & (1u << 19), 0u) << "on at configuration";
  now += 999'999;
  EXPECT_EQ(r32(0x22014) & (1u << 19), 0u);
  now += 1;
  EXPECT_NE(r32(0x22014) & (1u << 19), 0u) << "follows DO bit 5 (0) 1 ms after the first read";

  makeAt();
  up();
  EXPECT_THROW(module->setFaults("fault-flag=40"), KnobError);
}

}  // namespace
}  // namespace pxietest
