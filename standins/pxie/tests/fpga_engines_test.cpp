// The FPGA's measurement and module-flash engines over BAR0.
#include <chrono>
#include <fstream>
#include <iterator>

#include "sim_module_fixture.h"

namespace pxietest {
namespace {

constexpr std::uint32_t kBase = 0x22000, kStream = 0x22100, kThread = 0x24000;
// Each bit written to kStrobes is one action: 0 runs the self-check, 1 turns the measurement on, 2
// turns it off and 4 takes a sample.
constexpr std::uint32_t kStrobes = kBase + 0x20, kMeasureStatus = kBase + 0x24, kSelfCheck = kBase + 0x30;
constexpr std::uint32_t kSample = kBase + 0x34, kPorts = kBase + 0x38;
constexpr std::uint32_t kFlashMode = kBase + 0x7C, kFlashAddress = kBase + 0x80, kFlashCommand = kBase + 0x84;
constexpr std::uint32_t kFlashResult = kBase + 0x88;

class FpgaEngines : public ModuleFixture {
 protected:
  // Builds a configured module on the test's clock. The previous module is released first, because
  // both would use the same folder and its flash store. The seed matters only when the folder has
  // no store yet.
  void up(const std::string& faults = "", std::optional<std::vector<std::uint8_t>> seed = std::nullopt) {
    module.reset();
    SimModuleConfig config;
    config.deviceId = 0x7A21;
    config.slot = kSlot;
    config.folder = folder;
    config.faults = faults;
    config.fpgaFlashSeed = std::move(seed);
    config.clock = [this] { return std::chrono::nanoseconds(now); };
    module = std::make_shared<SimModule>(std::move(config));
    program(loadImage("small"));
  }

  // The average of ten samples, as the driver takes it.
  std::uint32_t average() {
    // Each strobe produces one 12-bit sample. The division drops the remainder, so an average of
    // 4000 allows a sum from 40000 to 40009.
    std::uint32_t sum = 0;
    for (int i = 0; i < 10; ++i) {
      w32(kStrobes, 1u << 4);
      sum += r32(kSample) & 0xFFF;
    }
    return sum / 10;
  }
  // Closes hardware ids through the command stream (rail on, engine running).
  void close(std::initializer_list<std::uint16_t> ids) {
    // The order counts: the rail needs its 1 ms to come on, and the stream must be enabled before
    // words are pushed or they are dropped.
    w32(0x204B0, 0x20);
    now += 1'000'000;
    w32(kStream + 4, 1u << 24);
    w32(kThread, 1u << 16);
    for (const std::uint16_t h : ids) {
      // Four contacts share a group, two bits each. Id 5 is group 1, field 1, which gives the word
      // 0x040001F7. The other fields stay 11, which leaves their contacts alone, so ids 5 and 6
      // can close by separate words of the same group.
      const std::uint32_t field = h & 3u, group = h >> 2;
      w32(kStream, 0x04000000u | group << 8 | (0xFFu & ~(3u << (2 * field))) | 1u << (2 * field));
    }
    w32(kStream, 0x08000000u);
  }

  // Runs one flash command that is expected to complete: result bits 0-1 must read 2, and the
  // answer byte is in bits 16-23. The address goes in before the command because the command write
  // starts the work. Commands meant to hang are written to the registers directly instead.
  std::uint8_t command(std::uint32_t code, std::uint32_t address = 0, std::uint8_t data = 0) {
    w32(kFlashAddress, address);
    w32(kFlashCommand, code | std::uint32_t{data} << 16);
    const std::uint32_t result = r32(kFlashResult);
    EXPECT_EQ(result & 3u, 2u) << "command " << code << " at " << address;
    return static_cast<std::uint8_t>(result >> 16);
  }
  // Bit 2 is the change bit; without it a mode write has no effect.
  void setMode(std::uint32_t mode) { w32(kFlashMode, mode | 4u); }
  std::vector<std::uint8_t> storeFile() {
    std::ifstream in(folder / "fpga-flash.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Nanoseconds, advanced only by the tests.
  std::uint64_t now = 1'000'000'000;
};

TEST_F(FpgaEngines, MeasurementHandshakesAndSamplesFollowThePortsAndTheClosedContacts) {
  up();
  EXPECT_EQ(r32(kMeasureStatus), 0x10u) << "off, ports settled, no busy bit";
  w32(kBase + 0x28, 3071);
  w32(kBase + 0x2C, 919);
  EXPECT_EQ(r32(kBase + 0x28), 3071u);
  EXPECT_EQ(r32(kBase + 0x2C), 919u);
  w32(kStrobes, 1u << 0);
  EXPECT_EQ(r32(kSelfCheck), 0x2A5u);
  w32(kStrobes, 1u << 1);
  EXPECT_EQ(r32(kMeasureStatus), 0x12u);
  w32(kStrobes, 1u << 2);
  EXPECT_EQ(r32(kMeasureStatus), 0x10u);

  w32(kPorts, 0x001);
  EXPECT_EQ(r32(kMeasureStatus) & 0x10u, 0x10u) << "settled at once";
  EXPECT_EQ(average(), 4000u);
  w32(kPorts, 0x180);
  for (int i = 0; i < 20; ++i) {
    w32(kStrobes, 1u << 4);
    EXPECT_LE(r32(kSample), 1u) << "no contact closed: noise is clamped at 0, never wraps";
  }
  close({5, 6, 40});
  // Adding 26563, half of 53126, rounds to the nearest integer: 139 * 40000 / 53126 is about
  // 104.66 and becomes 105.
  const std::uint32_t expected = static_cast<std::uint32_t>(((45 + 46 + 48) * 40000 + 26563) / 53126);
  EXPECT_EQ(average(), expected);
  // With these selections the converter reads full scale, the largest 12-bit value.
  for (const std::uint32_t open : {0x000u, 0x10Au, 0x0D0u}) {
    w32(kPorts, open);
    EXPECT_EQ(average(), 4095u) << open;
  }

  // A new configuration turns the measurement off and selects no port.
  w32(kStrobes, 1u << 1);
  program(loadImage("small"));
  EXPECT_EQ(r32(kMeasureStatus), 0x10u);
  EXPECT_EQ(r32(kSelfCheck), 0u);
}

TEST_F(FpgaEngines, MeasurementKnobs) {
  up("selfcheck-zero");
  w32(kStrobes, 1u << 0);
  EXPECT_EQ(r32(kSelfCheck), 0u);

  up();
  module->setFaults("measure-stuck");
  // 0x1D is the settled bit 0x10 plus 0x01, 0x04 and 0x08.
  EXPECT_EQ(r32(kMeasureStatus), 0x1Du) << "busy bits 0, 2, 3 stuck; settled stays";
  w32(kStrobes, 1u << 1);
  EXPECT_EQ(r32(kMeasureStatus) & 0x2u, 0u) << "strobe 1 no longer turns the measurement on";
}

TEST_F(FpgaEngines, FlashCommandsRunOnlyInMode2AndModelNor) {
  up();
  EXPECT_EQ(storeFile(), std::vector<std::uint8_t>(0x20000, 0xFF)) << "a new store is blank";
  EXPECT_EQ(r32(kFlashMode) & 3u, 1u);
  // In mode 1 no completion follows, so the helper, which expects one, is not used.
  w32(kFlashCommand, 1);
  EXPECT_EQ(r32(kFlashResult) & 3u, 0u) << "mode 1: commands never complete";
  w32(kFlashMode, 2);  // without the change bit
  EXPECT_EQ(r32(kFlashMode) & 3u, 1u);
  setMode(2);
  EXPECT_EQ(r32(kFlashMode) & 3u, 2u);

  EXPECT_EQ(command(1), 0xBF);
  EXPECT_EQ(command(3), 0x49);
  EXPECT_EQ(command(14), 0x00);
  EXPECT_EQ(r32(kBase + 0x78), 0u);
  EXPECT_EQ(r32(kBase + 0x18), 0u);

  command(8, 0x1000, 0x12);  // no write enable: nothing
  EXPECT_EQ(command(2, 0x1000), 0xFF);
  // One write enable lasts over the programs that follow, until command 11 withdraws it.
  command(7);
  command(8, 0x1000, 0xF0);
  // Command 9 continues from the previous program and ignores the address register: the two bytes
  // land at 0x1001 and 0x1002 although the helper writes address 0.
  command(9, 0, 0x3C);
  command(9, 0, 0xAA);
  EXPECT_EQ(command(2, 0x1000), 0xF0);
  EXPECT_EQ(command(2, 0x1001), 0x3C);
  EXPECT_EQ(command(2, 0x1002), 0xAA);
  // Programming can only clear bits: 0xF0 AND 0x0F leaves 0x00. Getting ones back takes an erase.
  command(8, 0x1000, 0x0F);
  EXPECT_EQ(command(2, 0x1000), 0x00) << "programming ANDs";
  EXPECT_EQ(storeFile()[0x1001], 0x3C) << "written through";
  command(11);
  command(10, 0x1800);
  EXPECT_EQ(command(2, 0x1000), 0x00) << "erase without write enable does nothing";
  command(7);
  // The erase covers the block around its address, so 0x1800 also clears 0x1000 and 0x1002. The
  // write enable outlasts it, as the program at 0x2000 shows.
  command(10, 0x1800);
  for (const std::uint32_t a : {0x1000u, 0x1002u, 0x1FFFu}) EXPECT_EQ(command(2, a), 0xFF) << a;
  command(8, 0x2000, 0x55);
  command(0);
  command(6);
  setMode(1);

  // The store survives a new configuration and re-creating the module on the same folder.
  up();
  setMode(2);
  EXPECT_EQ(command(2, 0x2000), 0x55);
}

TEST_F(FpgaEngines, FlashStoreSeedAndKnobs) {
  std::vector<std::uint8_t> seed(0x20000, 0xFF);
  seed[7] = 0x07;
  up("", seed);
  EXPECT_EQ(storeFile(), seed);
  // Changing the seed shows whether the second module reads the file or the seed.
  seed[7] = 0x70;
  up("", seed);
  EXPECT_EQ(storeFile()[7], 0x07) << "an existing store is kept";

  up("flash-id=BE:48+flash-status=81+flash-fault");
  setMode(2);
  EXPECT_EQ(command(1), 0xBE);
  EXPECT_EQ(command(3), 0x48);
  EXPECT_EQ(command(14), 0x81);
  EXPECT_EQ(r32(kBase + 0x78) & 1u, 1u);
  EXPECT_EQ(r32(kBase + 0x18), 1u << 17);

  // The value is the first address that hangs, so 0xFF still works and 0x100 does not. Without a
  // value even command 0 hangs.
  up("flash-stuck=0x100");
  setMode(2);
  EXPECT_EQ(command(2, 0xFF), 0xFF);
  w32(kFlashAddress, 0x100);
  w32(kFlashCommand, 2);
  EXPECT_EQ(r32(kFlashResult) & 3u, 0u) << "stuck from 0x100 on";
  up("flash-stuck");
  setMode(2);
  w32(kFlashCommand, 0);
  EXPECT_EQ(r32(kFlashResult) & 3u, 0u);
  EXPECT_EQ(r32(kFlashMode) & 3u, 2u) << "mode changes still work";

  // "none" clears the FPGA side's knobs as it does the chip side's.
  up("flash-id=BE:48+flash-status=81+flash-fault+flash-stuck=0x100+measure-stuck");
  // Given to a live module, so each knob has to be undone in place rather than by building a new
  // one.
  module->setFaults("none");
  setMode(2);
  EXPECT_EQ(command(1), 0xBF);
  EXPECT_EQ(command(3), 0x49);
  EXPECT_EQ(command(14), 0x00);
  EXPECT_EQ(command(2, 0x100), 0xFF) << "no longer stuck";
  EXPECT_EQ(r32(kBase + 0x78) & 1u, 0u);
  EXPECT_EQ(r32(kMeasureStatus), 0x10u) << "measurement no longer stuck";

  for (const char* bad : {"flash-id=BF", "flash-id=1FF:49", "flash-stuck=-1", "flash-fault=1", "measure-stuck=x",
                          "flash-fail", "flash-fail=read", "flash-fail=program:0"}) {
    // A bad knob makes the construction itself throw, and the old module is already gone by then.
    EXPECT_THROW(up(bad), SimModuleError) << bad;
  }
  std::filesystem::resize_file(folder / "fpga-flash.bin", 100);
  EXPECT_THROW(up(), SimModuleError) << "a store of another size refuses the module";
  EXPECT_EQ(std::filesystem::file_size(folder / "fpga-flash.bin"), 100u) << "and stays as it is";
}

// The failure knob: the Nth program (commands 8 and 9) or erase from its setting on never
// completes, once. A failing program leaves its byte, a failing erase has erased; the next command
// runs as usual.
TEST_F(FpgaEngines, AFailingProgramOrEraseNeverCompletesOnce) {
  up("flash-fail=program:3");
  setMode(2);
  command(7);
  command(8, 0x1000, 0x00);
  command(9, 0, 0x00);
  // Written directly, since the helper would fail on a command that does not complete. The address
  // carries on from 0x1001.
  w32(kFlashCommand, 9u);  // the third program, 0x00 at 0x1002
  EXPECT_EQ(r32(kFlashResult) & 3u, 0u) << "never completes";
  EXPECT_EQ(command(2, 0x1001), 0x00);
  EXPECT_EQ(command(2, 0x1002), 0xFF) << "the failing program left its byte";
  command(8, 0x1003, 0x00);
  EXPECT_EQ(command(2, 0x1003), 0x00) << "once only";

  // Setting the knob again starts a new count, so the erase at 0x3000 is the first and passes.
  module->setFaults("flash-fail=erase:2");
  command(10, 0x3000);
  w32(kFlashAddress, 0x1000);
  w32(kFlashCommand, 10u);
  EXPECT_EQ(r32(kFlashResult) & 3u, 0u) << "the second erase never completes";
  // This byte was programmed to 0x00 above, so 0xFF can only come from the erase that did not
  // report completion.
  EXPECT_EQ(command(2, 0x1001), 0xFF) << "the failing erase has erased";
  EXPECT_EQ(storeFile()[0x1001], 0xFF);
}

}  // namespace
}  // namespace pxietest
