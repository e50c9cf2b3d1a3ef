// The I2C master with the TMP101 at address 0x48.
#include "sim_module_fixture.h"

namespace pxietest {
namespace {

// Drives the I2C master with raw command words and checks what the temperature sensor answers. A
// register read first writes the register number, then sends the address again for reading,
// fetches the bytes and ends the transfer; a register write sends its data straight after the
// number. Addresses are in the eight-bit form, so device 0x48 is 0x90 for writing and 0x91 for
// reading.
class I2cTest : public ModuleFixture {
 protected:
  // The driver's read of `count` bytes of register `reg`.
  std::vector<std::uint8_t> readRegister(std::uint8_t address, std::uint8_t reg, int count) {
    i2c(0xC00u | address);
    i2c(0x800u | reg);
    i2c(0xC00u | address | 1u);
    std::vector<std::uint8_t> bytes;
    // The cast keeps the low eight bits of the word that i2c returns.
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i2c(0x200)));
    i2c(0x100);
    return bytes;
  }
  void writeRegister(std::uint8_t reg, std::vector<std::uint8_t> bytes) {
    i2c(0xC90);
    i2c(0x800u | reg);
    for (auto b : bytes) i2c(0x800u | b);
    i2c(0x100);
  }
};

TEST_F(I2cTest, TemperatureReadWithTheDriversWords) {
  make();
  w32(0x5A0, 0x04041408);
  EXPECT_EQ(readRegister(0x90, 0, 2), (std::vector<std::uint8_t>{0x19, 0x00}));
  std::vector<std::string> steps;
  for (const auto& line : logLines()) {
    if (line.rfind("i2c ", 0) == 0) steps.push_back(line);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"i2c 0xC90", "i2c 0x800", "i2c 0xC91", "i2c 0x200", "i2c 0x200",
                                             "i2c 0x100"}));
  EXPECT_EQ(r32(0x5A0), 0x04041408u);
}

TEST_F(I2cTest, ResolutionSignAndLimits) {
  struct Case {
    const char* temperature;
    std::uint8_t configuration;
    std::uint16_t reading;
  };
  // The configuration sets the step, and finer bits are cut downwards. At 0x60 the step is 0.0625:
  // -25.0625 is -401 steps, 0xE6F in twelve bits, read as 0xE6F0. At 0x00 the step is 0.5, which
  // gives -25.5, read as 0xE680.
  const Case cases[] = {
      {"25.0", 0x00, 0x1900},    {"-25.0625", 0x60, 0xE6F0}, {"-25.0625", 0x00, 0xE680},
      {"0.3125", 0x20, 0x0040},  {"0.3125", 0x40, 0x0040},   {"0.3125", 0x60, 0x0050},
      {"125", 0x60, 0x7D00},     {"-55", 0x60, 0xC900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.temperature) + " at configuration " + std::to_string(c.configuration));
    folder = freshFolder();
    make(std::string("temperature=") + c.temperature);
    writeRegister(1, {c.configuration});
    // The configuration is one byte long; reading past it gives 0xFF.
    EXPECT_EQ(readRegister(0x90, 1, 2), (std::vector<std::uint8_t>{c.configuration, 0xFF}));
    const auto bytes = readRegister(0x90, 0, 3);
    EXPECT_EQ(bytes[0] << 8 | bytes[1], c.reading);
    EXPECT_EQ(bytes[2], 0xFF);
  }
  // This still talks to the module of the last case, at -55 °C. The low four bits of a limit are
  // not kept, so 0x1234 reads back as 0x1230.
  writeRegister(2, {0x12, 0x34});
  EXPECT_EQ(readRegister(0x90, 2, 2), (std::vector<std::uint8_t>{0x12, 0x30}));
  EXPECT_EQ(readRegister(0x90, 3, 2), (std::vector<std::uint8_t>{0x50, 0x00}));
  writeRegister(0, {0x55, 0x55});  // the temperature register ignores writes
  EXPECT_EQ(readRegister(0x90, 0, 1)[0], 0xC9);  // -55 °C
  // The pointer stays across transfers: a read without a pointer byte reads the last one.
  i2c(0xC91);
  EXPECT_EQ(i2c(0x200) & 0xFF, 0xC9u);
  i2c(0x100);
}

TEST_F(I2cTest, OtherAddressesAndBusyKnobs) {
  make("i2c-busy-reads=3");
  // 0x92 is device 0x49, the 73 of the note; with no device there, the bytes read as 0xFF.
  EXPECT_EQ(readRegister(0x92, 0, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "note i2c: no device at address 73"), lines.end());
  w32(0x530, 0x100);
  EXPECT_NE(r32(0x534) & (1u << 16), 0u);
  EXPECT_NE(r32(0x534) & (1u << 16), 0u);
  EXPECT_NE(r32(0x534) & (1u << 16), 0u);
  EXPECT_EQ(r32(0x534) & (1u << 16), 0u);
  // Takes hold without another write to 0x530.
  module->setFaults("i2c-busy-reads=stuck");
  for (int i = 0; i < 5; ++i) EXPECT_NE(r32(0x534) & (1u << 16), 0u);
}

}  // namespace
}  // namespace pxietest
