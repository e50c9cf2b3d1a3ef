// The timing chip's SPI NOR flash through the configuration window, and its file.
#include "sim_module_fixture.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace pxietest {
namespace {

class SpiFlashTest : public ModuleFixture {
 protected:
  // The module runs on a clock of the test's: time passes only when the test moves it.
  void SetUp() override {
    ModuleFixture::SetUp();
    clock = [this] { return std::chrono::nanoseconds(now.load()); };
  }
  std::atomic<std::int64_t> now{1'000'000'000};
  std::uint8_t status() { return spiRead(0x05, 0, false); }
  void command(std::uint8_t c) { spiWrite(c, 0, 0, false, false); }
  void unprotect() {
    command(0x50);
    spiWrite(0x01, 0, 0x00, false);
  }
  void waitReady() {
    for (int i = 0; i < 10 && (status() & 1); ++i) {
    }
  }
  void program(std::uint32_t address, std::uint8_t value) {
    command(0x06);
    spiWrite(0x02, address, value);
    waitReady();
  }
  std::filesystem::path flashFile() { return folder / "quill-flash.bin"; }
};

TEST_F(SpiFlashTest, ReadProgramEraseStatusAndProtection) {
  make();
  EXPECT_EQ(status(), 0x0C);  // block protection set at creation
  EXPECT_EQ(spiRead(0x03, 0x2345), 0xFF);
  writeProtectHigh(true);
  program(0x2345, 0x5A);  // refused: protected
  EXPECT_EQ(spiRead(0x03, 0x2345), 0xFF);
  spiWrite(0x01, 0, 0x00, false);  // status write without 0x50 first: refused
  EXPECT_EQ(status(), 0x0C);
  unprotect();
  EXPECT_EQ(status(), 0x00);

  command(0x06);
  EXPECT_EQ(status(), 0x02);  // write-enable latch
  spiWrite(0x02, 0x2345, 0x5A);
  EXPECT_EQ(status(), 0x01);  // busy for two status reads, latch cleared
  EXPECT_EQ(spiRead(0x03, 0x2345), 0xFF);  // ignored while busy
  EXPECT_EQ(status(), 0x01);
  EXPECT_EQ(status(), 0x00);
  EXPECT_EQ(spiRead(0x03, 0x2345), 0x5A);
  program(0x2345, 0xF0);  // bits only go from 1 to 0
  EXPECT_EQ(spiRead(0x03, 0x2345), 0x50);
  spiWrite(0x02, 0x2346, 0x00);  // no write enable: nothing
  EXPECT_EQ(spiRead(0x03, 0x2346), 0xFF);

  writeProtectHigh(false);
  program(0x2346, 0x00);  // write-protect line low: nothing
  EXPECT_EQ(spiRead(0x03, 0x2346), 0xFF);
  writeProtectHigh(true);
  program(0x2FFF, 0x11);
  program(0x3000, 0x22);
  command(0x06);
  spiWrite(0x20, 0x2800, 0, true, false);  // erases the sector 0x2000-0x2FFF
  waitReady();
  EXPECT_EQ(spiRead(0x03, 0x2345), 0xFF);
  EXPECT_EQ(spiRead(0x03, 0x2FFF), 0xFF);
  EXPECT_EQ(spiRead(0x03, 0x3000), 0x22);
  command(0x9F);  // unknown: logged, ignored
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "note unknown flash command"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "spi 0x03 0x002345 -> 0x5A"), lines.end());
}

TEST_F(SpiFlashTest, ContentsSurviveANewModuleOnTheSameFile) {
  make();
  writeProtectHigh(true);
  unprotect();
  program(0x1FFFF, 0xA5);
  module.reset();
  make();
  EXPECT_EQ(status(), 0x0C);  // protection is set again for the new module
  EXPECT_EQ(spiRead(0x03, 0x1FFFF), 0xA5);
  EXPECT_EQ(std::filesystem::file_size(flashFile()), 0x20000u);
}

TEST_F(SpiFlashTest, SeedFillsANewFileAndAWrongSizeIsRefusedUntouched) {
  SimModuleConfig config;
  config.deviceId = 0x7A21;
  config.folder = folder;
  config.flashSeed = std::vector<std::uint8_t>{1, 2, 3};
  module = std::make_shared<SimModule>(config);
  EXPECT_EQ(spiRead(0x03, 1), 2);
  EXPECT_EQ(spiRead(0x03, 3), 0xFF);
  module.reset();
  module = std::make_shared<SimModule>(config);  // an existing file is not seeded again
  EXPECT_EQ(spiRead(0x03, 0), 1);
  module.reset();

  std::filesystem::resize_file(flashFile(), 1000);
  try {
    SimModule refused(config);
    FAIL() << "a flash file of 1000 bytes was taken";
  } catch (const SimModuleError& error) {
    EXPECT_NE(std::string(error.what()).find(flashFile().string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(std::filesystem::file_size(flashFile()), 1000u);
}

TEST_F(SpiFlashTest, FlashKnobsAndFraming) {
  make("spi-wel=stuck-off+spi-busy-reads=0");
  command(0x06);
  EXPECT_EQ(status() & 0x02, 0);
  module->setFaults("spi-wel=normal");
  writeProtectHigh(true);
  unprotect();
  command(0x06);
  spiWrite(0x02, 0x10, 0x00);
  EXPECT_EQ(status(), 0x00);  // no busy reads
  EXPECT_EQ(spiRead(0x03, 0x10), 0x00);

  w32(0x584, 7u | 24u << 16 | 8u << 24);  // 7 command bits: not a framing the chip knows
  w32(0x58C, 0x03u << 16);
  EXPECT_EQ(module->readBar0(0x1010, 1), 0xFFu);
  const auto lines = logLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("spi framing 0x08180007 (command 0x03) not supported") != std::string::npos;
  }));
}

// After a program or an erase the chip is busy for a time, as a chip is: until so many status
// reads were taken or so long passed on the module's clock, whichever comes first; other commands
// are ignored meanwhile. A driver descheduled past its poll's deadline reads "ready" at once.
TEST_F(SpiFlashTest, BusyUntilItsStatusReadsOrItsTimeWhicheverComesFirst) {
  struct Case {
    const char* knobs;
    int busyReads;
    std::int64_t busyNs;
  } const cases[] = {
      {"", 2, 1'000'000},
      {"spi-busy-reads=5+spi-busy-us=2000", 5, 2'000'000},
      {"spi-busy-reads=0", 0, 0},
      {"spi-busy-us=0", 0, 0},
  };
  std::uint32_t address = 0x4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knobs);
    make(c.knobs);
    writeProtectHigh(true);
    unprotect();
    // By status reads, while no time passes.
    command(0x06);
    spiWrite(0x02, address, 0x00);
    for (int i = 0; i < c.busyReads; ++i) EXPECT_EQ(status(), 0x01) << "read " << i;
    EXPECT_EQ(status(), 0x00);
    // By time, without a status read: the first command after it is taken.
    command(0x06);
    spiWrite(0x02, address + 1, 0x00);
    if (c.busyNs > 0) {
      now += c.busyNs - 1;
      EXPECT_EQ(spiRead(0x03, address), 0xFF) << "ignored while busy";
      now += 1;
    }
    EXPECT_EQ(spiRead(0x03, address + 1), 0x00);
    EXPECT_EQ(status(), 0x00);
    address += 2;
  }

  make("spi-busy-reads=stuck");
  writeProtectHigh(true);
  unprotect();
  command(0x06);
  spiWrite(0x20, 0x5000, 0, true, false);
  now += 60'000'000'000;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(status(), 0x01) << "never clears";
  module->setFaults("spi-busy-reads=2");
  EXPECT_EQ(status(), 0x00) << "time has long passed";
}

// The failure knob: the Nth program (or erase) from its setting on fails once. A failing program
// leaves its byte, a failing erase has erased; either way the chip stays busy, whatever the reads
// and the time, until the write-protect line goes low (a driver gives up and protects the flash).
TEST_F(SpiFlashTest, AFailingProgramOrEraseHangsTheChipUntilTheWriteProtectLineGoesLow) {
  make("spi-fail=program:3");
  writeProtectHigh(true);
  unprotect();
  program(0x100, 0x00);
  program(0x101, 0x00);
  command(0x06);
  spiWrite(0x02, 0x102, 0x00);
  now += 60'000'000'000;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(status() & 0x01, 0x01) << "hung";
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "note program fails (knob spi-fail): busy until the write-protect "
                                                  "line goes low"),
            lines.end());
  writeProtectHigh(false);
  EXPECT_EQ(status(), 0x00);
  EXPECT_EQ(spiRead(0x03, 0x101), 0x00);
  EXPECT_EQ(spiRead(0x03, 0x102), 0xFF) << "the failing program left its byte";
  writeProtectHigh(true);
  program(0x103, 0x00);
  EXPECT_EQ(spiRead(0x03, 0x103), 0x00) << "once only";

  module->setFaults("spi-fail=erase");  // counted again from its setting
  command(0x06);
  spiWrite(0x20, 0x100, 0, true, false);
  now += 60'000'000'000;
  EXPECT_EQ(status() & 0x01, 0x01);
  writeProtectHigh(false);
  EXPECT_EQ(status(), 0x00);
  EXPECT_EQ(spiRead(0x03, 0x101), 0xFF) << "the failing erase has erased";
}

TEST_F(SpiFlashTest, FilteredLogHoldsExactlyTheSpiTransactionsAndDoWrites) {
  make();
  LogFilter filter;
  filter.kinds = LogFilter::bit(EventKind::SpiTransaction) | LogFilter::bit(EventKind::BarWrite);
  filter.barRanges = {{0x204B0, 0x204B3}};
  module->setLogFilter(filter);
  writeProtectHigh(true);
  unprotect();
  for (std::uint32_t address = 0x4000; address < 0x4003; ++address) program(address, 0x00);
  writeProtectHigh(false);
  std::vector<std::string> expected = {"w32 0x000204B0 0x00000080", "spi 0x50", "spi 0x01 0x00"};
  for (std::uint32_t address = 0x4000; address < 0x4003; ++address) {
    char program[32];
    std::snprintf(program, sizeof program, "spi 0x02 0x%06X 0x00", address);
    expected.insert(expected.end(), {"spi 0x06", program, "spi 0x05 -> 0x01", "spi 0x05 -> 0x01", "spi 0x05 -> 0x00"});
  }
  expected.emplace_back("w32 0x000204B0 0x00000000");
  EXPECT_EQ(logLines(), expected);
}

TEST_F(SpiFlashTest, AWholeSectorWriteFitsAFilteredLog) {
  make();
  writeProtectHigh(true);
  unprotect();
  LogFilter filter;
  filter.kinds = LogFilter::bit(EventKind::SpiTransaction);
  module->setLogFilter(filter);
  module->clearLog();
  for (std::uint32_t address = 0x6000; address < 0x7000; ++address) program(address, static_cast<std::uint8_t>(address));
  const auto events = module->log();
  ASSERT_EQ(events.size(), 4096u * 5);  // write enable, program, three status reads each
  EXPECT_EQ(events.front().line(), "spi 0x06");
  EXPECT_EQ(events[1].line(), "spi 0x02 0x006000 0x00");
  EXPECT_EQ(events.back().line(), "spi 0x05 -> 0x00");
  EXPECT_EQ(spiRead(0x03, 0x6FFF), 0xFF);
  EXPECT_EQ(spiRead(0x03, 0x6ABC), 0xBC);
}

TEST(AccessLog, BoundCountsOnlyKeptEvents) {
  AccessLog log(3);
  LogFilter filter;
  filter.kinds = LogFilter::bit(EventKind::SpiTransaction);
  log.setFilter(filter);
  for (std::uint32_t i = 0; i < 5; ++i) {
    log.add({.kind = EventKind::BarRead, .width = 32, .address = i});
    log.add({.kind = EventKind::SpiTransaction, .command = static_cast<std::uint8_t>(i)});
  }
  const auto events = log.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].command, 2);
  EXPECT_EQ(events[2].command, 4);
  EXPECT_EQ(log.events(1).front().command, 4);
}

// A full log keeps the newest events, oldest first, however often it wrapped; a count reaches
// back across the wrap; a cleared log starts over; a log bounded at zero keeps nothing.
TEST(AccessLog, AFullLogKeepsTheNewestInOrderAcrossWraps) {
  AccessLog log(4);
  const auto commands = [](const std::vector<Event>& events) {
    std::vector<int> kept;
    for (const Event& event : events) kept.push_back(event.command);
    return kept;
  };
  for (std::uint8_t i = 0; i < 11; ++i) log.add({.kind = EventKind::SpiTransaction, .command = i});
  EXPECT_EQ(commands(log.events()), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(commands(log.events(3)), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(commands(log.events(9)), (std::vector<int>{7, 8, 9, 10}));
  log.clear();
  EXPECT_TRUE(log.events().empty());
  for (std::uint8_t i = 20; i < 23; ++i) log.add({.kind = EventKind::SpiTransaction, .command = i});
  EXPECT_EQ(commands(log.events()), (std::vector<int>{20, 21, 22}));

  AccessLog none(0);
  none.add({.kind = EventKind::SpiTransaction, .command = 1});
  EXPECT_TRUE(none.events().empty());
}

}  // namespace
}  // namespace pxietest
