// Both flash devices over a simulated module: the FPGA's flash through its command engine and the
// timing chip's SPI NOR flash through the configuration port.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "brakmoTools/brakmo_config_window_accessor.h"
#include "module_bring_up.h"
#include "qozr9_driver/controllers/flash/spi_nor_flash_controller.h"
#include "qozr9_driver/controllers/flash/zr9_flash_controller.h"

namespace controllertest {
namespace {

using namespace qozr9_driver;
using flashwindow::FlashController;
using flashwindow::kFlashRangeError;
using flashwindow::kNoSector;
using standin::pxie::EventKind;

// The register addresses are BAR0 offsets, so they compare directly with the addresses in the
// module's log.
constexpr std::uint32_t kFlashMode = 0x2207C, kFlashAddress = 0x22080, kFlashCommand = 0x22084, kDo04 = 0x204B0;
constexpr std::uint64_t kSector = 4096;
// The expected codes are written as unsigned words with the top bit set, while a status holds a
// signed number: 0xBFFA5085 becomes -1074114427.
constexpr std::int32_t code(std::uint32_t c) { return static_cast<std::int32_t>(c); }

// Fills one sector with repeatable pseudo-random bytes, so a test needs only a seed to know what
// the flash should hold. The state wraps modulo 2^32 and each byte is its bits 16 to 23: seed 1
// gives 0x41C67EA6 first, hence the byte 0xC6.
std::vector<std::uint8_t> pattern(std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(kSector);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

// Reads a store file directly, past the controllers. The buffer starts as zeros and a missing or
// short file is not reported, so the bytes it could not supply stay 0 and show up as a mismatch in
// the caller's comparison.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<std::uint8_t> bytes(length);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  return bytes;
}

// The module flash needs nothing beyond the bring-up, so fpgaFlash() makes a controller on demand.
// The SPI flash needs the accessor first, and buildSpi() must run after up() because it works on
// the Quill maps.
class Flash : public ModuleBringUp {
 protected:
  // The order matters: the SPI controller was built on the accessor, and the accessor on maps that
  // the base class destroys.
  void TearDown() override {
    spi.reset();
    accessor.reset();
    ModuleBringUp::TearDown();
  }
  ZR9FlashController fpgaFlash() { return ZR9FlashController(maps().base(), clocks); }
  // The timing chip's flash through the configuration-port window, as the Quill controller set builds it.
  void buildSpi() {
    armgen::Status s;
    brakmoTools::BrakmoConfigPortWindow::Placement::refresh(quill().configPortWindow().placement(), s);
    const std::uint32_t placement = quill().configPortWindow().placement().value;
    // The low five bits of the placement are the window's size as a power of two, and the bits
    // from 8 up are its offset in BAR0. A placement of 0x2000C, for example, would mean offset
    // 0x20000 and 1 << 12 = 4096 bytes.
    window = {bar0() + (placement & 0xFFFFFF00u), 1ull << (placement & 0x1F)};
    accessor = std::make_unique<brakmoTools::BrakmoConfigWindowAccessor>(quill().configPortSpi(),
                                                                         quill().configPortWindow(), window, s);
    ASSERT_EQ(s.code, 0);
    spi = std::make_unique<SpiNorFlashController>(*accessor, quill().digitalOutputs(), clocks);
    // Building the accessor may itself touch the module, so the log is cleared to leave only the
    // test's own traffic.
    module().clearLog();
  }
  // Only the low two bits are compared; the tests expect 1 there whenever no flash access is in
  // progress.
  std::uint32_t flashMode() { return r32(kFlashMode) & 3u; }
  std::vector<std::uint8_t> fpgaStore(std::uint64_t offset) { return fileBytes(folder() / "fpga-flash.bin", offset, kSector); }
  std::vector<std::uint8_t> quillStore(std::uint64_t offset) { return fileBytes(folder() / "quill-flash.bin", offset, kSector); }

  armgen::MapWindow window{};
  std::unique_ptr<brakmoTools::BrakmoConfigWindowAccessor> accessor;
  std::unique_ptr<SpiNorFlashController> spi;
};

TEST_F(Flash, ModuleFlashChecksPassOnACleanModule) {
  up();
  ZR9FlashController flash = fpgaFlash();
  armgen::Status s;
  // One status runs through the three checks, so the code tested at the end covers them together.
  flash.checkStatus(s);
  flash.checkIdentification(s);
  flash.checkAll(s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(flashMode(), 1u);
  for (const auto& e : module().log()) {
    EXPECT_FALSE(e.kind == EventKind::BarRead && e.address == 0x22078) << "0x78 only when 0x18 bit 17 is set";
  }
}

TEST_F(Flash, ModuleFlashCheckFailures) {
  struct Case {
    const char* faults;
    std::uint32_t code;
  } const cases[] = {
      {"flash-id=BE:49", 0xBFFA5087},
      {"flash-id=BF:48", 0xBFFA5088},
      {"flash-status", 0xBFFA5086},
      {"flash-fault", 0xBFFA5089},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // Each pass gets a new module, because up() drops the old one first. The controller below is a
    // temporary, so none is left over the maps being destroyed.
    up(c.faults);
    armgen::Status s;
    fpgaFlash().checkAll(s);
    EXPECT_EQ(s.code, code(c.code));
    EXPECT_STREQ(s.file, "controllers/flash/ZR9FlashController");
    EXPECT_EQ(flashMode(), 1u) << "the engine is handed back";
  }
}

TEST_F(Flash, ModuleFlashSectorsWriteReadBackAndPersist) {
  up();
  ZR9FlashController flash = fpgaFlash();
  const auto data = pattern(1);
  armgen::Status s;
  flash.writeSector(0x5000, data.data(), s);
  ASSERT_EQ(s.code, 0);
  // A sector is 4096 program commands, so at most four address writes shows that the address is
  // not repeated for each byte.
  EXPECT_LE(writesOf(kFlashAddress).size(), 4u) << "command 9 carries no address";
  EXPECT_EQ(flashMode(), 1u);
  std::vector<std::uint8_t> back(kSector, 0);
  flash.readSector(0x5000, back.data(), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(fpgaStore(0x5000), data);
  EXPECT_EQ(fpgaStore(0x4000), std::vector<std::uint8_t>(kSector, 0xFF)) << "a new store is blank";

  // The maps under the first controller go away here, so the read after the restart needs a
  // controller built over the new ones.
  remake();
  ZR9FlashController again = fpgaFlash();
  std::vector<std::uint8_t> survived(kSector, 0);
  again.readSector(0x5000, survived.data(), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(survived, data);
}

// Programming NOR flash can only turn ones into zeros, so a second pattern written without an
// erase leaves the AND of both. The first bytes for seeds 2 and 3 are 0x8C and 0x53, so byte 0
// reads back as 0x00.
TEST_F(Flash, ModuleFlashProgrammingWithoutEraseAndsTheBytes) {
  up();
  ZR9FlashController flash = fpgaFlash();
  const auto first = pattern(2), second = pattern(3);
  armgen::Status s;
  flash.writeSector(0x1000, first.data(), s);
  // The write's command list without its erase step.
  {
    ZR9FlashAccess access(maps().base(), s, clocks);
    access.command(kFlashWriteEnable, 0, 0, s);
    access.command(kFlashProgramFirst, 0x1000, second[0], s);
    // Starts at 1 because byte 0 went out with the first program command, the only one given the
    // sector's address; the following ones pass 0.
    for (std::uint64_t i = 1; i < kSector; ++i) access.command(kFlashProgramNext, 0, second[i], s);
    access.command(kFlashWriteDisable, 0, 0, s);
    access.command(kFlashReady, 0, 0, s);
    access.end(s);
  }
  ASSERT_EQ(s.code, 0);
  std::vector<std::uint8_t> back(kSector, 0);
  flash.readSector(0x1000, back.data(), s);
  ASSERT_EQ(s.code, 0);
  // A fatal check stops at the first wrong byte instead of reporting up to 4096 of them.
  for (std::uint64_t i = 0; i < kSector; ++i) ASSERT_EQ(back[i], first[i] & second[i]) << i;
  flash.writeSector(0x1000, second.data(), s);
  flash.readSector(0x1000, back.data(), s);
  EXPECT_EQ(back, second) << "with its erase the write replaces the sector";
}

TEST_F(Flash, AStuckModuleFlashReadStopsAtTheFailingByteAndEndsTheAccess) {
  up();
  ZR9FlashController flash = fpgaFlash();
  const auto data = pattern(4);
  armgen::Status s;
  flash.writeSector(0, data.data(), s);
  ASSERT_EQ(s.code, 0);
  // Set only after the write, which has to succeed. The fault lets 100 bytes through, so indexes 0
  // to 99 are good and index 100 is the one that times out.
  module().setFaults("flash-stuck=100");
  time.setStep(100'000);  // the 1-s command wait spins fewer reads
  // The 0xEE filling marks bytes the read never stored, which here are the 3995 from index 101 on.
  std::vector<std::uint8_t> back(kSector, 0xEE);
  const std::uint64_t start = time.ns();
  flash.readSector(0, back.data(), s);
  EXPECT_EQ(s.code, code(0xBFFA5085));
  EXPECT_GE(time.ns() - start, 1'000'000'000u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, back.begin()));
  EXPECT_EQ(back[100], data[99]) << "the failing byte holds the last result";
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 101, back.end()), std::vector<std::uint8_t>(kSector - 101, 0xEE));
  EXPECT_EQ(flashMode(), 1u);
}

// A module flash that does not report itself ready (command 14 answers non-zero) is not read: its
// answers would pass for the sector's bytes.
TEST_F(Flash, AModuleFlashThatIsNotReadyIsNotRead) {
  up();
  ZR9FlashController flash = fpgaFlash();
  const auto data = pattern(8);
  armgen::Status s;
  flash.writeSector(0x2000, data.data(), s);
  ASSERT_EQ(s.code, 0);
  module().setFaults("flash-status=01");
  module().clearLog();
  std::vector<std::uint8_t> back(kSector, 0);
  flash.readSector(0x2000, back.data(), s);
  EXPECT_EQ(s.code, code(0xBFFA5086));
  // The low four bits of a command word carry the command number. The log was cleared after the
  // write, so what is examined here comes from the refused read alone.
  for (const std::uint64_t command : writesOf(kFlashCommand)) {
    EXPECT_NE(command & 0xFu, kFlashReadByte) << "no byte read";
  }
  EXPECT_EQ(flashMode(), 1u) << "the engine is handed back";

  module().setFaults("flash-status=00");
  // The first status still holds the not-ready error, so the retry needs a new one to prove that
  // the controller itself has recovered.
  armgen::Status ready;
  flash.readSector(0x2000, back.data(), ready);
  EXPECT_EQ(ready.code, 0);
  EXPECT_EQ(back, data);
}

// A busy chip ignores reads and answers 0xFF: a read waits until the chip is no longer busy, and
// when that takes longer than the 30-ms poll it fails with the time-out code without reading.
TEST_F(Flash, SpiNorReadsWaitUntilTheChipIsNoLongerBusy) {
  // The middle case is busy for 50 ms, longer than the 30-ms poll, and the last for 20 ms, which
  // fits inside it.
  struct Case {
    const char* busy;
    std::int32_t code;
  } const cases[] = {
      {"spi-busy-reads=stuck", code(0xBFFA509D)},
      {"spi-busy-reads=1000000+spi-busy-us=50000", code(0xBFFA509D)},  // longer than the poll
      {"spi-busy-reads=1000000+spi-busy-us=20000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    up();
    buildSpi();
    const auto data = pattern(9);
    armgen::Status s;
    spi->writeSector(0x6000, data.data(), s);
    ASSERT_EQ(s.code, 0);
    module().setFaults(c.busy);
    // An erase elsewhere leaves the chip busy.
    spi->unprotect(s);
    // Write enable has to come before the erase. Both are sent raw, without the wait that
    // writeSector() does after its own erase, so the chip is still busy when the read begins.
    // Sector 0x9000 is not the one read back, whose data must survive.
    accessor->sendCommand(0x06, 8, s);
    accessor->sendCommandAndAddress(0x20, 8, 0x9000, 24, s);
    spi->protect(s);
    ASSERT_EQ(s.code, 0);
    module().clearLog();
    const std::uint64_t start = time.ns();
    std::vector<std::uint8_t> back(kSector, 0xEE);
    spi->readSector(0x6000, back.data(), s);
    EXPECT_EQ(s.code, c.code);
    std::size_t reads = 0;
    // The comparison adds 1 for each read command (0x03). The controller reads one byte per
    // transaction, so a full sector counts 4096.
    for (const auto& e : module().log()) reads += e.kind == EventKind::SpiTransaction && e.command == 0x03;
    if (c.code != 0) {
      EXPECT_GE(time.ns() - start, 30'000'000u);
      EXPECT_EQ(reads, 0u) << "nothing read from a busy chip";
      // The 0xEE filling is gone: a timed-out SPI read leaves zeros in the buffer, whereas the
      // module flash leaves unread bytes as they were.
      EXPECT_EQ(back, std::vector<std::uint8_t>(kSector, 0));
    } else {
      EXPECT_GE(time.ns() - start, 20'000'000u) << "it waited for the chip";
      EXPECT_EQ(reads, kSector);
      EXPECT_EQ(back, data);
    }
    // down() is called directly here, without TearDown(), so the controller and its accessor have
    // to be released by hand first, in the same order.
    spi.reset();
    accessor.reset();
    down();
  }
}

TEST_F(Flash, SpiNorSectorWriteIssuesThePartsOrder) {
  up();
  buildSpi();
  standin::pxie::LogFilter filter;
  filter.kinds = standin::pxie::LogFilter::bit(EventKind::SpiTransaction) | standin::pxie::LogFilter::bit(EventKind::BarWrite);
  // Only SPI transactions and writes to the output register that drives the write-protect line are
  // logged, which puts both on one timeline and lets the test check their relative order.
  filter.barRanges = {{kDo04, kDo04 + 3}};
  module().setLogFilter(filter);
  const auto data = pattern(5);
  const std::uint32_t address = 0x3000;
  armgen::Status s;
  spi->writeSector(address, data.data(), s);
  ASSERT_EQ(s.code, 0);

  // The log as steps, each run of status reads one "ready" or "wel" poll.
  std::vector<std::string> steps;
  for (const auto& e : module().log()) {
    std::string step;
    if (e.kind == EventKind::BarWrite) {
      step = (e.value & 0x80u) != 0 ? "WP high" : "WP low";
    } else if (e.command == 0x05) {
      step = "poll";
      // How often a poll reads the status depends on timing, so neighbouring status reads collapse
      // into one step; otherwise the sequence could not be compared exactly.
      if (!steps.empty() && steps.back() == step) continue;
    } else {
      char text[48];
      std::snprintf(text, sizeof text, "%02X", e.command);
      step = text;
      if (e.addressBits != 0) step += " @" + std::to_string(e.address);
      if (e.dataBits != 0) step += " =" + std::to_string(e.value);
    }
    steps.push_back(step);
  }
  // Protection is lifted first: status value 0, then the write-protect output high. Each erase or
  // program command follows its own write enable and a poll, and is followed by another poll,
  // since the chip drops the enable after every such operation. The first program step reads "02
  // @12288 =223".
  std::vector<std::string> expected{"50", "01 =0", "WP high", "poll", "06", "poll", "20 @" + std::to_string(address), "poll"};
  for (std::uint32_t i = 0; i < kSector; ++i) {
    expected.insert(expected.end(), {"06", "poll", "02 @" + std::to_string(address + i) + " =" + std::to_string(data[i]), "poll"});
  }
  // Protection returns in the end: the output goes low and the status is written with 12, which is
  // 0x0C, bits 2 and 3. The whole list is 8 + 4 * 4096 + 3 = 16395 steps.
  expected.insert(expected.end(), {"WP low", "50", "01 =12"});
  // Checked first, so that the loop below cannot index past the shorter list.
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) ASSERT_EQ(steps[i], expected[i]) << "step " << i;

  module().setLogFilter({});
  std::vector<std::uint8_t> back(kSector, 0);
  spi->readSector(address, back.data(), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(quillStore(address), data);
}

TEST_F(Flash, SpiNorWriteWithoutWriteEnableKeepsTheSectorAndRestoresProtection) {
  up();
  buildSpi();
  const auto before = pattern(6);
  armgen::Status s;
  spi->writeSector(0x7000, before.data(), s);
  ASSERT_EQ(s.code, 0);
  // With this fault the write-enable bit never sets, so the poll after command 0x06 runs out. That
  // poll comes before the erase, which is why the old contents survive.
  module().setFaults("spi-wel=stuck-off");
  module().clearLog();
  time.setStep(1'000);  // the 30-ms wait spins fewer clock reads
  const auto data = pattern(7);
  const std::uint64_t start = time.ns();
  spi->writeSector(0x7000, data.data(), s);
  EXPECT_EQ(s.code, code(0xBFFA509D));
  EXPECT_GE(time.ns() - start, 30'000'000u);
  std::vector<std::uint8_t> commands;
  for (const auto& e : module().log()) {
    // Status reads are left out because their number depends on the length of the poll.
    if (e.kind == EventKind::SpiTransaction && e.command != 0x05) commands.push_back(e.command);
  }
  EXPECT_EQ(commands, (std::vector<std::uint8_t>{0x50, 0x01, 0x06, 0x50, 0x01})) << "no erase, then protection";
  EXPECT_EQ(writesOf(kDo04).back() & 0x80u, 0u) << "write-protect output low again";
  EXPECT_EQ(quillStore(0x7000), before);
  // The earlier status still holds the time-out, so the read of the chip's status register gets
  // its own.
  armgen::Status fresh;
  // The mask keeps bits 2 to 4, of which 2 and 3 must be set, as in the value 12 that ends a
  // normal write.
  EXPECT_EQ(accessor->readByte(0x05, 8, 0, 0, fresh) & 0x1Cu, 0x0Cu) << "every block protected";
}

TEST_F(Flash, SectorGeometryOnBothControllers) {
  up();
  buildSpi();
  ZR9FlashController zr9 = fpgaFlash();
  // Both controllers are driven through their common base, so one set of limits holds for both:
  // 0x20000 / 4096 = 32 sectors, numbered 0 to 31.
  for (FlashController* flash : std::initializer_list<FlashController*>{&zr9, spi.get()}) {
    EXPECT_EQ(flash->size(), 0x20000u);
    EXPECT_EQ(flash->sectorSize(), 4096u);
    std::vector<std::uint8_t> buffer(kSector, 0);
    module().clearLog();
    // An unaligned address, the first one past the end, and one whose low 32 bits are all zero:
    // cut to 32 bits, the last would pass for sector 0.
    for (const std::uint64_t address : {std::uint64_t{0x1001}, std::uint64_t{0x20000}, std::uint64_t{0x100000000}}) {
      // Separate statuses, so that the read's refusal cannot stand in for the write's.
      armgen::Status read, write;
      flash->readSector(address, buffer.data(), read);
      flash->writeSector(address, buffer.data(), write);
      EXPECT_EQ(read.code, kFlashRangeError) << address;
      EXPECT_EQ(write.code, kFlashRangeError) << address;
    }
    EXPECT_TRUE(module().log().empty()) << "refused before any flash command";
    armgen::Status last;
    flash->readSector(0x1F000, buffer.data(), last);
    EXPECT_EQ(last.code, 0) << "the last sector";

    struct Case {
      bool index;
      std::uint64_t argument, result;
      std::int32_t code;
    } const cases[] = {
        {true, 0x1FFFF, 31, 0}, {true, 0x20000, 32, 0}, {true, 0x20001, kNoSector, kFlashRangeError},
        {false, 31, 0x1F000, 0}, {false, 32, kNoSector, kFlashRangeError},
    };
    for (const Case& c : cases) {
      armgen::Status s;
      EXPECT_EQ(c.index ? flash->sectorIndex(c.argument, s) : flash->sectorAddress(c.argument, s), c.result)
          << c.argument;
      EXPECT_EQ(s.code, c.code) << c.argument;
    }
  }
  armgen::Status narrow;
  // The value needs 33 bits, so narrowing reports an error and returns 0 rather than a truncated
  // address.
  EXPECT_EQ(narrowFlashAddress(0x100000000, narrow), 0u);
  EXPECT_EQ(narrow.code, -52003);
}

}  // namespace
}  // namespace controllertest
