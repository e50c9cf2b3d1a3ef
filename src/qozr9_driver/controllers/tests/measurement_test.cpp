// The resistance measurement and the board temperature over a simulated module.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "brakmoTools/brakmo_i2c_port.h"
#include "module_bring_up.h"
#include "qozr9_driver/controllers/command_completion_monitor.h"
#include "qozr9_driver/controllers/command_fifo_controller.h"
#include "qozr9_driver/controllers/quill_temperature_sensor.h"
#include "qozr9_driver/controllers/resistance_measurement_controller.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"
#include "qozr9_driver/controllers/voltage_rail_controller.h"
#include "qozr9_driver/zr9_model_record.h"

namespace controllertest {
namespace {

using namespace qozr9_driver;

constexpr std::uint32_t kStrobes = 0x22020, kMeasureStatus = 0x22024, kPorts = 0x22038;
constexpr std::int32_t code(std::uint32_t c) { return static_cast<std::int32_t>(c); }
// Strobe n is bit n of the strobe register, so strobe(4) appears in the log as 16.
constexpr std::uint64_t strobe(unsigned n) { return 1u << n; }

// Tests call up(), then build(), and then read() as often as they like; close() is needed only
// where contacts should carry the measurement.
class Measurement : public ModuleBringUp {
 protected:
  // The FIFO was built on the slot RAM controller, so it goes first, and all four go before the
  // maps they were built on.
  void TearDown() override {
    controller.reset();
    fifo.reset();
    slotRam.reset();
    rail.reset();
    ModuleBringUp::TearDown();
  }
  // Returns the status instead of asserting on it, because some tests expect the construction to
  // fail.
  armgen::Status build() {
    const ZR9ModelRecord record(*findModelDescription(0x7A21));
    armgen::Status s;
    const ZR9DeviceCaps& caps = *record.getDeviceCaps(s);
    controller = std::make_unique<ResistanceMeasurementController>(
        caps.measurementDelayMs, caps.measurementRegister28Value, caps.measurementRegister2CValue, maps().base(), s,
        clocks);
    return s;
  }
  std::int32_t read(std::uint32_t selector, armgen::Status& s) {
    controller->configureTestPorts(selector, s);
    return controller->measure(s);
  }
  // Closes hardware ids through the command FIFO with the rail on, as a connect does.
  void close(const std::vector<std::uint16_t>& ids) {
    armgen::Status s;
    rail = std::make_unique<VoltageRailController>(maps().base(), quill().digitalOutputs(), s, clocks);
    slotRam = std::make_unique<SlotRAMAccessController>(maps().slot(), s, clocks);
    fifo = std::make_unique<CommandFIFOController>(maps().thread(), maps().sourceStreams(), *slotRam, s, clocks);
    std::vector<std::uint32_t> words;
    for (const std::uint16_t h : ids) {
      const std::uint32_t field = h & 3u;
      // The bits from 8 up select a group of four contacts, and the low byte has two bits for each
      // contact. The chosen field becomes 01 and the others stay 11, which leaves those contacts
      // alone: 5 and 6 share group 1 and both end up closed. For id 77 the group is 19 and the
      // field 1, giving 0x040013F7.
      words.push_back(0x04000000u | (std::uint32_t{h} >> 2) << 8 | (0xFFu & ~(3u << (2 * field))) | 1u << (2 * field));
    }
    // One more word, naming no contact, ends the list, so five ids make six words.
    words.push_back(0x08000000u);
    fifo->send(CommandWordList{words.size(), words.data()}, s);
    CommandCompletionMonitor monitor(maps().thread(), maps().slot(), clocks);
    // A non-zero result means the commands are not finished yet, so the wait is repeated until
    // they are or the status carries an error.
    while (s.code == 0 && monitor.waitForCompletion(1000, s) != 0) {
    }
    ASSERT_EQ(s.code, 0);
    // Asks the simulated FPGA itself, so it proves that the contacts moved and not merely that the
    // commands were accepted.
    for (const std::uint16_t h : ids) ASSERT_TRUE(contactClosed(h)) << h;
  }

  std::unique_ptr<VoltageRailController> rail;
  std::unique_ptr<SlotRAMAccessController> slotRam;
  std::unique_ptr<CommandFIFOController> fifo;
  std::unique_ptr<ResistanceMeasurementController> controller;
};

TEST_F(Measurement, ConstructionProgramsTheEngineAndCompletesEveryHandshake) {
  up();
  const armgen::Status s = build();
  ASSERT_EQ(s.code, 0) << s.file << ":" << s.line;
  EXPECT_EQ(writesOf(0x22028), std::vector<std::uint64_t>{3071});
  EXPECT_EQ(writesOf(0x2202C), std::vector<std::uint64_t>{919});
  EXPECT_TRUE(writesOf(kPorts).empty()) << "the ports are already clear and settled";
  std::vector<std::uint64_t> expected{strobe(2), strobe(0), strobe(3)};
  expected.insert(expected.end(), 10, strobe(4));  // the warm-up's discarded average
  EXPECT_EQ(writesOf(kStrobes), expected);
  // If a strobe bit stayed in the shadow, the next write of that register would fire it again.
  EXPECT_EQ(maps().base().reg20().shadow & 0x1Fu, 0u) << "strobes leave the shadow";
}

TEST_F(Measurement, EngineFaultsFailTheConstructionWhereTheyShow) {
  struct Case {
    const char* faults;
    std::uint32_t code;
    std::vector<std::uint64_t> strobes;
  } const cases[] = {
      {"selfcheck-zero", 0xBFFA509C, {strobe(2), strobe(0)}},
      {"measure-stuck", 0xBFFA509B, {strobe(2), strobe(0)}},  // the self-check's wait for bit 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    up(c.faults);
    const std::uint64_t start = time.ns();
    EXPECT_EQ(build().code, code(c.code));
    EXPECT_EQ(writesOf(kStrobes), c.strobes);
    if (c.code == 0xBFFA509B) {
      EXPECT_GE(time.ns() - start, 2'000'000u) << "after the 2-ms wait";
    }
  }
}

TEST_F(Measurement, AStuckMeasurementFailsAndStillTurnsTheMeasurementOff) {
  up();
  ASSERT_EQ(build().code, 0);
  module().setFaults("measure-stuck");
  module().clearLog();
  armgen::Status s;
  controller->measure(s);
  EXPECT_EQ(s.code, code(0xBFFA509B));
  // Strobe 1 starts the measurement and strobe 2 ends it. The second has to follow even on
  // failure, and strobe 4, which takes a sample, must not appear.
  EXPECT_EQ(writesOf(kStrobes), (std::vector<std::uint64_t>{strobe(1), strobe(2)})) << "no sample, then strobe 2";

  armgen::Status held;
  // With an error already in the status, measure() must return that code at once and leave the
  // hardware untouched.
  held.setCodeIfMoreSevere(-1, "test", "test", 1);
  module().clearLog();
  EXPECT_EQ(controller->measure(held), -1);
  EXPECT_TRUE(module().log().empty());
}

TEST_F(Measurement, ReadingsFollowTheSelectedPortsAndTheClosedContacts) {
  up();
  ASSERT_EQ(build().code, 0);
  armgen::Status s;
  const std::uint64_t start = time.ns();
  const std::int32_t reference = read(1, s);
  EXPECT_GE(time.ns() - start, 30'000'000u) << "the measurement delay";
  EXPECT_NEAR(reference, 4000, 1);
  const std::int32_t nothingClosed = read(2, s);
  // With no contact closed there is nothing to add up on this path, so the reading is zero give or
  // take one count.
  EXPECT_TRUE(nothingClosed == 0 || nothingClosed == 1) << nothingClosed;
  EXPECT_EQ(read(3, s), 4095) << "open ports";
  EXPECT_EQ(s.code, 0);

  const std::vector<std::uint16_t> ids{5, 6, 77, 300, 1000};
  close(ids);
  std::uint64_t milliohms = 0;
  // The simulated contact with id h has 40 + h % 32 milliohms. The five ids give 45 + 46 + 53 + 52
  // + 48 = 244.
  for (const std::uint16_t h : ids) milliohms += 40 + h % 32;
  // Scales ohms to counts, with 4000 counts standing for 5.3126 ohms: 0.244 * 4000 / 5.3126 is
  // about 183.7, so a reading of 183 or 184 passes.
  const double counts = static_cast<double>(milliohms) / 1000.0 * 4000.0 / 5.3126;
  EXPECT_NEAR(read(2, s), counts, 1.0);
  EXPECT_EQ(s.code, 0);
}

TEST_F(Measurement, TestPortSelection) {
  up();
  ASSERT_EQ(build().code, 0);
  // Indexed by selector. Entry 0, the cleared register, only keeps the positions aligned, since
  // the loop starts at 1.
  const std::uint32_t patterns[] = {0x000, 0x001, 0x180, 0x10A, 0x114, 0x022, 0x044, 0x0A8, 0x0D0};
  for (std::uint32_t selector = 1; selector < 9; ++selector) {
    armgen::Status s;
    controller->configureTestPorts(selector, s);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(module().readBar0(kPorts, 4), patterns[selector]) << selector;
  }
  module().clearLog();
  armgen::Status s;
  controller->configureTestPorts(2, s);
  controller->configureTestPorts(2, s);
  EXPECT_EQ(writesOf(kPorts), (std::vector<std::uint64_t>{0x180, 0x180})) << "the same port is written again";

  module().clearLog();
  armgen::Status refused;
  controller->configureTestPorts(9, refused);
  EXPECT_EQ(refused.code, code(0xBFFA50B8));
  EXPECT_TRUE(writesOf(kPorts).empty());
  // The refused selector must leave the shadow at the value of selector 2. The flush that follows
  // confirms it on the register itself, as a pending change would be written there.
  EXPECT_EQ(maps().base().reg38().shadow, 0x180u);
  EXPECT_EQ(maps().base().reg38().dirty, 0u) << "nothing left for a later flush";
  armgen::Status flush;
  maps().base().flushAll(0, &flush);
  EXPECT_EQ(module().readBar0(kPorts, 4), 0x180u);

  // The first call clears the ports; the second, after the log is cleared, finds nothing to
  // change.
  controller->configureTestPorts(0, s);
  module().clearLog();
  controller->configureTestPorts(0, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_TRUE(writesOf(kPorts).empty()) << "selector 0 on a clear register";
  bool statusRead = false;
  for (const auto& e : module().log()) {
    statusRead |= e.kind == standin::pxie::EventKind::BarRead && e.address == kMeasureStatus;
  }
  EXPECT_TRUE(statusRead) << "still waits for the ports";
}

class Temperature : public ModuleBringUp {};

TEST_F(Temperature, ReadsAsSoonAsTheChipMapsAndTheI2CPortExist) {
  // The download never completes: only the chip's maps stand.
  EXPECT_EQ(bringUp("download=never-configures+temperature=25.0625").code, code(0xBFFA807C));
  ASSERT_EQ(level(), zr9test::kLevelChipSignatureRead);
  armgen::Status s;
  brakmoTools::BrakmoI2CPort port(quill().i2c(), s, counterClock);
  QuillTemperatureSensor sensor(quill().configPortI2c(), port, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(writesOf(0x5A0), std::vector<std::uint64_t>{0x04041408});
  // The reading counts 1/256 degree: 25.0625 * 256 = 6416 = 0x1910. The last hex digit is 0, so
  // the finest step is 0x10, or 1/16 degree.
  EXPECT_EQ(sensor.readTemperature(s), 0x1910) << "12-bit resolution set: 25.0625 C";
  EXPECT_EQ(s.code, 0);

  module().setFaults("temperature=25");
  EXPECT_EQ(sensor.readTemperature(s), 0x1900);
  module().setFaults("i2c-busy-reads=stuck");
  time.setStep(100'000);  // the 1-s busy wait takes fewer reads
  armgen::Status failed;
  EXPECT_EQ(sensor.readTemperature(failed), 0x1900) << "the previous reading";
  EXPECT_EQ(failed.code, code(0xBFFA8076));
  // The status already holds the error from the call before, and in that case the sensor gives
  // 0xFFFF instead of the last good reading.
  EXPECT_EQ(sensor.readTemperature(failed), 0xFFFF) << "a status in error";
}

}  // namespace
}  // namespace controllertest
