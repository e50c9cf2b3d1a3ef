// A simulated module in a fresh folder of its own, and helpers that write its BAR0 in the
// sequences the driver's code uses (isolation port, FPGA download and configure, SPI through the
// configuration window, I2C steps). The fixture checks nothing itself (only that an image file
// opens): the tests built on it check what the module answers and what its access log records.
#pragma once
#include <gtest/gtest.h>

#include <standin/pxie/sim_module.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pxietest {

using namespace standin::pxie;

std::filesystem::path freshFolder();
std::vector<std::uint8_t> loadImage(const std::string& name);  // a generated FPGA image

class ModuleFixture : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kSlot = 7;
  void SetUp() override;
  // Makes (or re-makes) the module in the fixture's folder.
  void make(const std::string& faults = "", std::uint16_t deviceId = 0x7A21);

  std::uint32_t r32(std::uint32_t offset) { return static_cast<std::uint32_t>(module->readBar0(offset, 4)); }
  void w32(std::uint32_t offset, std::uint32_t value) { module->writeBar0(offset, 4, value); }

  // Isolation port (0x688/0x68C), transfer code 3 in bits 8-10 as the driver sends it.
  void portWrite(std::uint32_t address, std::uint32_t value);
  std::uint32_t portRead(std::uint32_t address);
  bool portComplete() { return (r32(0x688) & 4) != 0; }

  // The download: length, start, then 64-bit words and trailing bytes to the data port.
  std::uint32_t startDownload(std::uint32_t length);  // answers 0x448 right after the start
  void pushData(const std::vector<std::uint8_t>& image);
  std::uint32_t enableStep();   // answers isolation 0x04 after it
  std::uint32_t configure();    // answers isolation 0x04 after it
  void isolationSetup() { w32(0x680, (3u << 8) | (2u << 20)); }
  // A whole good sequence: (enable step when configured,) push, configure, isolation set-up.
  void program(const std::vector<std::uint8_t>& image);

  // SPI through the configuration window (reset placement: BAR0 0x1000, 4 KB).
  std::uint8_t spiRead(std::uint8_t command, std::uint32_t address, bool withAddress = true);
  void spiWrite(std::uint8_t command, std::uint32_t address, std::uint8_t data, bool withAddress = true,
                bool withData = true);
  void writeProtectHigh(bool high) { w32(0x204B0, high ? 0x80 : 0); }

  // One I2C step, then the busy wait; answers the status.
  std::uint32_t i2c(std::uint32_t command);

  std::vector<std::string> logLines();

  std::filesystem::path folder;
  std::shared_ptr<SimModule> module;
  // The module's clock when set (the host's steady clock otherwise).
  std::function<std::chrono::nanoseconds()> clock;
};

}  // namespace pxietest
