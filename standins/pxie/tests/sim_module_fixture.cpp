/*
 * Wraps the module's registers in small steps that tests chain together. Each helper turns its
 * arguments into BAR0 accesses on the current module, so make() has to run before the others. Most
 * helpers answer a value read back afterwards, which lets a test check the effect without a
 * further access.
 */
#include "sim_module_fixture.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <zr9test/machine_root.h>

namespace pxietest {

std::filesystem::path freshFolder() {
  static std::atomic<int> counter{0};
  // The process id separates test processes running at once, and the counter separates calls
  // within one. Removing the path first clears what an earlier process with the same id left
  // behind.
  auto path = zr9test::machineRoot() /
              ("pxie-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

std::vector<std::uint8_t> loadImage(const std::string& name) {
  std::ifstream in(std::string(FPGA_IMAGE_DIR) + "/" + name + ".bin", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ModuleFixture::SetUp() { folder = freshFolder() / "module"; }

void ModuleFixture::make(const std::string& faults, std::uint16_t deviceId) {
  // The fixture lets go of the old module before the new one is built on the same folder;
  // assignment alone would keep the old one until after construction.
  module.reset();
  SimModuleConfig config;
  config.deviceId = deviceId;
  config.slot = kSlot;
  config.folder = folder;
  config.faults = faults;
  config.clock = clock;
  module = std::make_shared<SimModule>(std::move(config));
}

void ModuleFixture::portWrite(std::uint32_t address, std::uint32_t value) {
  // The data goes in before the command word that refers to it. Writing address 0x04 gives the
  // command 0x04000301, reading it 0x04000302.
  w32(0x68C, value);
  w32(0x688, address << 24 | 3u << 8 | 1u);
}

std::uint32_t ModuleFixture::portRead(std::uint32_t address) {
  w32(0x688, address << 24 | 3u << 8 | 2u);
  return r32(0x68C);
}

std::uint32_t ModuleFixture::startDownload(std::uint32_t length) {
  w32(0x458, length);
  w32(0x440, 1);
  return r32(0x448);
}

void ModuleFixture::pushData(const std::vector<std::uint8_t>& image) {
  std::size_t i = 0;
  for (; i + 8 <= image.size(); i += 8) {
    std::uint64_t word = 0;
    // Going from the highest byte down puts the first image byte in the lowest bits: 01 02 ... 08
    // becomes 0x0807060504030201.
    for (int k = 7; k >= 0; --k) word = word << 8 | image[i + static_cast<std::size_t>(k)];
    module->writeBar0(0x460, 8, word);
  }
  // The remainder goes out bytewise, so 19 bytes make two words and three single writes.
  for (; i < image.size(); ++i) module->writeBar0(0x460, 1, image[i]);
}

std::uint32_t ModuleFixture::enableStep() {
  portWrite(0x04, portRead(0x04) | 1u);
  return portRead(0x04);
}

std::uint32_t ModuleFixture::configure() {
  // The driver's configure value from the enable step's last read: fields set, bits 0 and 8 clear.
  std::uint32_t value = portRead(0x04);
  // Bits outside the mask keep their value, while bit 0, set by enableStep(), is cleared:
  // 0x00000001 becomes 0x02812202.
  value = (value & ~0x0FCFF303u) | 0x02812202u;
  portWrite(0x04, value);
  return portRead(0x04);
}

void ModuleFixture::program(const std::vector<std::uint8_t>& image) {
  if ((r32(0x448) & 0xFF) == 0x20) enableStep();
  startDownload(static_cast<std::uint32_t>(image.size()));
  pushData(image);
  configure();
  isolationSetup();
}

std::uint8_t ModuleFixture::spiRead(std::uint8_t command, std::uint32_t address, bool withAddress) {
  w32(0x0E0, address);
  // Bit counts: command in the low bits, address from bit 16, data from bit 24. With an address
  // this is 0x88180008, without one 0x88000008.
  w32(0x584, 1u << 31 | 8u | (withAddress ? 24u : 0u) << 16 | 8u << 24);
  w32(0x58C, std::uint32_t{command} << 16);
  // Only the low 12 bits select the place in the window, so flash address 0x2345 is read at BAR0
  // 0x1345.
  return static_cast<std::uint8_t>(module->readBar0(0x1000 + (address & 0xFFF), 1));
}

void ModuleFixture::spiWrite(std::uint8_t command, std::uint32_t address, std::uint8_t data, bool withAddress,
                             bool withData) {
  w32(0x0E0, address);
  w32(0x588, 8u | (withAddress ? 24u : 0u) << 16 | (withData ? 8u : 0u) << 24);
  w32(0x58C, command);
  // This write is made even without data; the data bit count is then 0.
  module->writeBar0(0x1000 + (address & 0xFFF), 1, data);
}

std::uint32_t ModuleFixture::i2c(std::uint32_t command) {
  w32(0x530, command);
  std::uint32_t status = 0;
  // Gives up after 100 reads, so the answer can still have busy bit 16 set.
  for (int i = 0; i < 100 && ((status = r32(0x534)) & (1u << 16)); ++i) {
  }
  return status;
}

std::vector<std::string> ModuleFixture::logLines() {
  std::vector<std::string> lines;
  for (const auto& event : module->log()) lines.push_back(event.line());
  return lines;
}

}  // namespace pxietest
