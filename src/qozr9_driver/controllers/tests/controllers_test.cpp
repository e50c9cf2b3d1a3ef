// The rail, slot-RAM, enumeration and relay-count controllers with the command FIFO over a
// simulated module: relays, counters and timing as the module sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_bring_up.h"
#include "qozr9_driver/controllers/command_completion_monitor.h"
#include "qozr9_driver/controllers/command_fifo_controller.h"
#include "qozr9_driver/controllers/enumeration_controller.h"
#include "qozr9_driver/controllers/relay_count_controller.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"
#include "qozr9_driver/controllers/voltage_rail_controller.h"

namespace controllertest {
namespace {

using namespace qozr9_driver;

constexpr std::uint32_t kRailStatus = 0x22014, kDo04 = 0x204B0, kCounters = 0x28000;
constexpr std::int32_t code(std::uint32_t c) { return static_cast<std::int32_t>(c); }

// The controller set in its build order, each piece optional.
class Controllers : public ModuleBringUp {
 protected:
  // The controllers go first because their destructors still access registers of the simulated
  // module.
  void TearDown() override {
    release();
    ModuleBringUp::TearDown();
  }
  // Reverse of the build order: counts and fifo were given a reference to slotRam, so both must be
  // gone before it is destroyed.
  void release() {
    counts.reset();
    enumeration.reset();
    fifo.reset();
    slotRam.reset();
    rail.reset();
  }
  // Earlier controllers are released before up() brings the module up again. One status runs
  // through the constructors, so the returned code tells whether the whole set came up.
  armgen::Status buildAll(std::uint16_t deviceId = 0x7A21, const std::string& faults = "") {
    release();
    up(faults, deviceId);
    record = std::make_unique<ZR9ModelRecord>(*findModelDescription(deviceId));
    armgen::Status s;
    rail = std::make_unique<VoltageRailController>(maps().base(), quill().digitalOutputs(), s, clocks);
    slotRam = std::make_unique<SlotRAMAccessController>(maps().slot(), s, clocks);
    fifo = std::make_unique<CommandFIFOController>(maps().thread(), maps().sourceStreams(), *slotRam, s, clocks);
    enumeration = std::make_unique<EnumerationController>(*record, maps().slot(), s);
    counts = std::make_unique<RelayCountController>(maps().base(), maps().slotRam(), *slotRam, s, clocks);
    return s;
  }
  std::int32_t send(const std::vector<std::uint32_t>& words) {
    armgen::Status s;
    fifo->send(CommandWordList{words.size(), words.data()}, s);
    CommandCompletionMonitor monitor(maps().thread(), maps().slot(), clocks);
    // Repeats until no time remains, because waitForCompletion can return early with a remaining
    // time instead of waiting it out. An error ends the loop as well.
    while (s.code == 0 && monitor.waitForCompletion(1000, s) != 0) {
    }
    return s.code;
  }
  // Reads the 1024 counters straight from the module, four bytes apart, bypassing the controller
  // and its shadows.
  std::vector<std::uint32_t> counters() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t h = 0; h < 1024; ++h) out.push_back(r32(kCounters + 4 * h));
    return out;
  }
  std::uint32_t slotMode() { return (r32(0x26000) >> 8) & 7u; }

  std::unique_ptr<ZR9ModelRecord> record;
  std::unique_ptr<VoltageRailController> rail;
  std::unique_ptr<SlotRAMAccessController> slotRam;
  std::unique_ptr<CommandFIFOController> fifo;
  std::unique_ptr<EnumerationController> enumeration;
  std::unique_ptr<RelayCountController> counts;
};

// The driver's default relay initialisation for groups 0 to lastGroup.
std::vector<std::uint32_t> relayInitialization(std::uint32_t lastGroup) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t k = 0; k <= lastGroup; ++k) {
    // g carries the connect command and the group number, and its low byte lets four two-bit
    // fields through. m clears field j and leaves ones elsewhere. For k = 1 and j = 1 the three
    // connect words are 0x040001F7, 0x040001FB and 0x040001F3, with the field at 01, 10 and 00.
    // The first is the word that closes hardware id 5 in the test below.
    const std::uint32_t g = 0x040000FFu | k << 8;
    for (std::uint32_t j = 0; j < 4; ++j) {
      const std::uint32_t m = ~(3u << (2 * j));
      words.insert(words.end(), {((1u << 2 * j) | m) & g, ((2u << 2 * j) | m) & g, 0x08000000u, 0x0C000000u, m & g,
                                 0x08000000u});
    }
  }
  return words;
}

TEST_F(Controllers, AConnectListMovesExactlyTheAddressedContactsAtTheGroupEndAndCountsThem) {
  ASSERT_EQ(buildAll().code, 0);
  const auto before = counters();
  armgen::Status s;
  enumeration->setSettlingTime(2000, 2, s);
  ASSERT_EQ(s.code, 0);
  // Hardware ids 5 and 6 (group 1, fields 1 and 2) close.
  const std::vector<std::uint32_t> words{0x040001F7u, 0x040001DFu, 0x08000000u, 0x0C000000u};
  // Group 1 begins at hardware id 4. In 0xF7 bits 2 and 3 read 01, which is field 1 and so id 5;
  // in 0xDF bits 4 and 5 read 01, which is field 2 and id 6.
  fifo->send(CommandWordList{words.size(), words.data()}, s);
  ASSERT_EQ(s.code, 0);
  CommandCompletionMonitor monitor(maps().thread(), maps().slot(), clocks);
  EXPECT_TRUE(fifo->isBusy(s)) << "settling";
  // Remaining time is in nanoseconds: 2 ms of settling, less 0.1 ms of slack for the time that
  // passes between sending and asking.
  EXPECT_GT(monitor.remainingTime(s), 1'900'000u);
  const std::uint64_t start = time.ns();
  EXPECT_EQ(monitor.waitForCompletion(1000, s), 0u);
  EXPECT_GE(time.ns() - start, 1'900'000u);
  // The whole counter array is compared, so a count on a relay that was not addressed fails the
  // test too.
  auto expected = before;
  expected[5] += 1;
  expected[6] += 1;
  EXPECT_EQ(counters(), expected);
  for (std::uint16_t h = 0; h < 1024; ++h) EXPECT_EQ(contactClosed(h), h == 5 || h == 6) << h;
}

TEST_F(Controllers, RelayInitializationOpensEveryRelayWithinTheBudgetAndCountsOnlyThoseThatMoved) {
  ASSERT_EQ(buildAll(0x7A31).code, 0);
  // The id is four times the group plus the field: 0x7F in group 1 is field 3, giving 7, and 0xF7
  // in group 31 is field 1, giving 125.
  ASSERT_EQ(send({0x040000FDu, 0x0400017Fu, 0x04001FF7u, 0x08000000u}), 0);  // hardware ids 0, 7, 125
  const auto before = counters();
  const auto words = relayInitialization(53);
  // 54 groups of 4 fields with 6 words each, more than the FIFO holds at once, so send has to
  // refill it as it drains.
  ASSERT_EQ(words.size(), 1296u);
  armgen::Status s;
  const std::uint64_t start = time.ns();
  fifo->send(CommandWordList{words.size(), words.data()}, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_LT(time.ns() - start, 1'000'000'000u);
  CommandCompletionMonitor monitor(maps().thread(), maps().slot(), clocks);
  while (s.code == 0 && monitor.waitForCompletion(1000, s) != 0) {
  }
  ASSERT_EQ(s.code, 0);
  auto expected = before;
  // Just the three closed relays gain a count. The close word in front of each open word must
  // therefore move nothing by itself, as no group end stands between them.
  for (std::uint16_t h : {0, 7, 125}) expected[h] += 1;
  EXPECT_EQ(counters(), expected);
  for (std::uint16_t h = 0; h < 1024; ++h) EXPECT_FALSE(contactClosed(h)) << h;
}

TEST_F(Controllers, EnumerationTimes) {
  ASSERT_EQ(buildAll().code, 0);
  armgen::Status s;
  enumeration->setSettlingTime(3000, 2, s);
  // The register counts in units of 100 ns, so 3000 us is 30,000, or 0x7530.
  EXPECT_EQ(r32(0x26004), 0x7530u);
  EXPECT_EQ(enumeration->settlingTimeUs(s), 3000u);
  // One microsecond above the settling time is expected to set bit 0, while the equal value below
  // clears it.
  enumeration->setSecondaryTime(3001, 2, s);
  EXPECT_EQ(r32(0x2600C) & 1u, 1u);
  enumeration->setSecondaryTime(3000, 2, s);
  EXPECT_EQ(r32(0x2600C) & 1u, 0u);
  EXPECT_EQ(enumeration->secondaryTimeUs(s), 3000u);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(r32(0x26000) & (1u << 13), 0u) << "enumeration back on";

  module().clearLog();
  armgen::Status big;
  // Ten units per microsecond make this 4,294,967,300, just past the 32-bit limit of
  // 4,294,967,295. One microsecond less gives 4,294,967,290, which fits and is accepted below.
  enumeration->setSettlingTime(429'496'730, 2, big);
  EXPECT_EQ(big.code, -52005);
  EXPECT_TRUE(writesOf(0x26000).empty()) << "refused before the switch-off";
  armgen::Status largest;
  enumeration->setSettlingTime(429'496'729, 2, largest);
  EXPECT_EQ(largest.code, 0);
  EXPECT_EQ(r32(0x26004), 4'294'967'290u);
}

TEST_F(Controllers, StuckEnumerationFailsTheSwitchOnAndThenTheTimeReads) {
  up("enum-stuck");
  const ZR9ModelRecord model(*findModelDescription(0x7A21));
  armgen::Status s;
  EnumerationController stuck(model, maps().slot(), s);
  EXPECT_EQ(s.code, code(0xBFFA508Au));
  // The read gets its own status, so its error code is seen apart from the one the constructor
  // left in s.
  armgen::Status read;
  EXPECT_EQ(stuck.settlingTimeUs(read), 0u);
  EXPECT_EQ(read.code, code(0xBFFA50B2u));
}

TEST_F(Controllers, RelayCountsAndTheirIndexLimit) {
  ASSERT_EQ(buildAll().code, 0);
  armgen::Status s;
  // 1023 is the last valid index. The next one is refused with the all-ones value and an error
  // code.
  EXPECT_EQ(counts->getRelayCount(1023, s), 0u);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(counts->getRelayCount(1024, s), 0xFFFFFFFFu);
  EXPECT_EQ(s.code, code(0xBFFA50B5u));

  // s is fatal by now and would turn the following calls into no-ops.
  armgen::Status w;
  // The pause hands slot RAM back from the engine, which puts the mode at 2. setRelayCount takes
  // it and releases it again, so the mode is still 2 afterwards, and the resume returns it to 4.
  fifo->pause(w);
  counts->setRelayCount(9, 41, w);
  EXPECT_EQ(slotMode(), 2u);
  fifo->resume(w);
  EXPECT_EQ(w.code, 0);
  EXPECT_EQ(slotMode(), 4u);
  EXPECT_EQ(counts->getRelayCount(9, w), 41u);

  // The same value again is written: the relays may have moved since it was read.
  ASSERT_EQ(send({0x040002F7u, 0x08000000u}), 0);  // hardware id 9 closes
  // The relay's move raised the hardware counter from 41 to 42, which shows that the read
  // refreshes the shadow.
  EXPECT_EQ(counts->getRelayCount(9, w), 42u);
  fifo->pause(w);
  module().clearLog();
  counts->setRelayCount(9, 41, w);
  // Counter 9 lies 36 bytes in. The log was cleared just before, so exactly one write of 41 is
  // required.
  EXPECT_EQ(writesOf(kCounters + 36), (std::vector<std::uint64_t>{41}));
  fifo->resume(w);
  EXPECT_EQ(w.code, 0);
  EXPECT_EQ(counts->getRelayCount(9, w), 41u);
}

TEST_F(Controllers, RelayCountKnobs) {
  // Construction succeeds under this knob because the ready bit is checked by stopRequest and not
  // by startRequest.
  ASSERT_EQ(buildAll(0x7A21, "count-not-ready").code, 0);
  armgen::Status s;
  counts->stopRequest(s);
  EXPECT_EQ(s.code, code(0xBFFA509Au));

  // With 20 us per clock read, the one-second idle timeout takes about 50,000 reads.
  time.setStep(20'000);
  const armgen::Status busy = buildAll(0x7A21, "count-busy");
  EXPECT_EQ(busy.code, code(0xBFFA508Bu));
}

TEST_F(Controllers, SlotRamModes) {
  up();
  {
    armgen::Status s;
    SlotRAMAccessController access(maps().slot(), s, clocks);
    // The status is shared by the calls in this block, so it must stay clean until the injected
    // error.
    access.acquire(4, s);
    EXPECT_EQ(slotMode(), 4u);
    EXPECT_EQ(access.getMode(s), 4u);
    access.release(s);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(slotMode(), 2u);
    EXPECT_FALSE(access.held());

    module().setFaults("slot-error");
    access.acquire(1, s);
    EXPECT_EQ(s.code, code(0xBFFA5099u));
    EXPECT_TRUE(access.held()) << "destruction tries again";
  }

  // The block above has ended, so the first access controller was destroyed while its own module
  // was still up.
  up("slot-mode-stuck");
  armgen::Status stuck;
  SlotRAMAccessController other(maps().slot(), stuck, clocks);
  EXPECT_EQ(stuck.code, 0) << "mode 2 is what a fresh configuration holds";
  const std::uint64_t start = time.ns();
  // Mode 4 is not read back here, so the poll runs its full 2 ms. The upper bound leaves 1 ms of
  // slack.
  other.acquire(4, stuck);
  EXPECT_EQ(stuck.code, code(0xBFFA509Eu));
  EXPECT_GE(time.ns() - start, 2'000'000u);
  EXPECT_LT(time.ns() - start, 3'000'000u);
}

TEST_F(Controllers, RailOnAtConstructionAndOffAtDestruction) {
  up();
  armgen::Status s;
  auto on = std::make_unique<VoltageRailController>(maps().base(), quill().digitalOutputs(), s, clocks);
  EXPECT_EQ(s.code, 0);
  // The last write to the digital outputs is the one that counts, and 0x20 is bit 5.
  EXPECT_EQ(writesOf(kDo04).back() & 0x20u, 0x20u);
  const auto pulses = writesOf(0x2201C);
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0] & (1u << 19), 1u << 19);
  // The bit was in the written word but is gone from the shadow, so a later flush of this register
  // will not repeat it.
  EXPECT_EQ(maps().base().reg1C().shadow & (1u << 19), 0u) << "a pulse";
  // Bit 19 of the status register reads 0 while the rail is on, and set again after destruction
  // below.
  EXPECT_EQ(r32(kRailStatus) & (1u << 19), 0u);
  on.reset();
  EXPECT_EQ(writesOf(kDo04).back() & 0x20u, 0u);
  EXPECT_NE(r32(kRailStatus) & (1u << 19), 0u);
}

TEST_F(Controllers, RailFaults) {
  struct Case {
    const char* knob;
    std::uint32_t code;
    std::uint64_t atLeastNs;
  };
  for (const Case& c : {Case{"rail-on", 0xBFFA508Du, 1'000'000}, Case{"rail-fault", 0xBFFA508Du, 1'000'000},
                        Case{"rail-stuck", 0xBFFA508Cu, 5'000'000'000}}) {
    SCOPED_TRACE(c.knob);
    up(c.knob);
    // At 20 us per clock read, the 5 s case needs about 250,000 reads.
    time.setStep(20'000);
    armgen::Status s;
    const std::uint64_t start = time.ns();
    {
      // The inner scope destroys the controller before the next knob brings up a new module.
      VoltageRailController failing(maps().base(), quill().digitalOutputs(), s, clocks);
      EXPECT_EQ(s.code, code(c.code));
      EXPECT_GE(time.ns() - start, c.atLeastNs);
      EXPECT_LT(time.ns() - start, c.atLeastNs + 100'000'000);
      if (std::string(c.knob) == "rail-on") {
        EXPECT_TRUE(writesOf(kDo04).empty()) << "DO bit 5 was already 0";
      }
    }
  }
}

TEST_F(Controllers, ASecondConfigurationKeepsTheCountersAndBringsTheBlocksUpFresh) {
  ASSERT_EQ(buildAll(0x7A31).code, 0);  // latching: the contact stays closed across the configuration
  ASSERT_EQ(send({0x040000FDu, 0x08000000u}), 0);
  armgen::Status s;
  EXPECT_EQ(counts->getRelayCount(0, s), 1u);
  reconfigure();
  // Read directly from the module, so the result does not depend on a shadow from before the
  // reconfiguration.
  EXPECT_EQ(r32(kCounters), 1u);
  EXPECT_TRUE(contactClosed(0));
  EXPECT_EQ(slotMode(), 2u);
  EXPECT_EQ(r32(0x24000) & (1u << 20), 0u) << "stopped";
  // Bits 16 to 25 hold the free space of the command FIFO; 1023 means it is empty, and the other
  // bits must be 0.
  EXPECT_EQ(r32(0x24014), 1023u << 16);
}

}  // namespace
}  // namespace controllertest
