// The isolation-port accessor, the I2C port with the TMP101 map over it, the SPI transactions and
// the configuration-port steps, against a simulated module reached through the I/O space.
#include <chrono>
#include <cstdint>
#include <vector>

#include "atut/armgen/TMP101RegMap.h"
#include "brakmoTools/brakmo_config_port.h"
#include "brakmoTools/brakmo_config_window_accessor.h"
#include "brakmoTools/brakmo_i2c_port.h"
#include "brakmoTools/quill_port_accessor.h"
#include "brakmoTools/quill_register_maps.h"
#include "module_on_bus.h"
#include "zr9/builtin_fpga_image.h"

namespace brakmotest {
namespace {

using brakmoTools::QuillRegisterMaps;
using standin::pxie::EventKind;

// Runs the driver's port classes against a simulated module and compares the accesses it logged
// with the expected register protocol. Ports builds a register map set over the mapped BAR0 and
// clears the log, so the set's own start-up accesses are not counted. The I2C, Spi and ConfigPort
// fixtures derive from it and create their port objects from that map set. remake() replaces both
// module and map set, for instance to inject a fault, so port objects and map references have to
// be obtained after it.
class Ports : public ModuleOnBus {
 protected:
  void SetUp() override {
    ModuleOnBus::SetUp();
    build();
  }
  void TearDown() override {
    // The maps go while the BAR0 they were built on is still mapped.
    maps_.reset();
    ModuleOnBus::TearDown();
  }
  void build() {
    // Assigning over the old set would construct the new one first, while the old one still had
    // the same names registered in dispatcher_.
    maps_.reset();
    armgen::Status s;
    maps_ = std::make_unique<QuillRegisterMaps>(bar0(), kBar0Size, dispatcher_, s);
    ASSERT_EQ(s.code, 0);
    module().clearLog();
  }
  void remake(const std::string& faults) {
    maps_.reset();
    make(faults);
    build();
  }
  QuillRegisterMaps& maps() { return *maps_; }

  // Declared before maps_ and so destroyed after it: the map set removes its names from the
  // dispatcher when it is destroyed.
  armki::ARMDispatcher dispatcher_;
  std::unique_ptr<QuillRegisterMaps> maps_;
};

TEST_F(Ports, PortWritesSendDataOnlyWhenItChanges) {
  armgen::Status s;
  maps().portAccessor().write(0x00, 0x1234, s);
  maps().portAccessor().write(0x00, 0x1234, s);
  EXPECT_EQ(s.code, 0);
  // The first write sends the data to 0x68C and then the command to 0x688, which carries it out.
  // The second has the same data and sends the command alone, yet both reach the port as
  // transfers.
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected{
      {0x68C, 0x1234}, {0x688, 0x00000301}, {0x688, 0x00000301}};
  EXPECT_EQ(barWrites(), expected);
  EXPECT_EQ(maps().switchedBim().portControl().value, 0x300u) << "the write strobe leaves the shadow";
  EXPECT_EQ(lines(EventKind::PortTransfer).size(), 2u);

  remake("");
  // The port address travels in the top byte of the command: 0x18 gives 0x18000301, where address
  // 0x00 gave 0x00000301.
  maps().portAccessor().write(0x18, 0, s);
  EXPECT_EQ(barWrites(), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x688, 0x18000301}}))
      << "a first write of 0 leaves the data register alone";
}

TEST_F(Ports, PortReadWaitsForCompletion) {
  armgen::Status s;
  maps().portAccessor().write(0x00, 0xCAFE, s);
  EXPECT_EQ(maps().portAccessor().read(0x00, s), 0xCAFEu);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(maps().portAccessor().read(0x00, s), 0xCAFEu);
  armgen::Status failed;
  // With an error already in the status the read answers all ones, not the 0xCAFE that the port
  // still holds.
  failed.code = -1;
  EXPECT_EQ(maps().portAccessor().read(0x00, failed), 0xFFFFFFFFu);
}

TEST_F(Ports, PortReadThatNeverCompletesTimesOutWithTheStaleData) {
  remake("port=never");
  armgen::Status s;
  // A recognisable value in the data shadow. The timed-out read returns it like a normal result,
  // so only the status tells a caller that the read failed.
  maps().switchedBim().portData().value = 0x5A5A;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(maps().portAccessor().read(0x14, s), 0x5A5Au);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.code, static_cast<std::int32_t>(0xBFFA807Bu));
  EXPECT_STREQ(s.file, "atut/poller/Poller");
  // The lower bound shows that the poll really waited; the upper one leaves room for a slow
  // machine.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(2));
  // A fresh status, so the code checked below comes from this call and not from the timeout above.
  armgen::Status unsupported;
  maps().portAccessor().unsupportedOperation(unsupported);
  EXPECT_EQ(unsupported.code, static_cast<std::int32_t>(0xBFFA806Fu));
}

TEST_F(Ports, IsolationMapRefreshAllReadsFourPortRegistersInOrder) {
  armgen::Status s;
  maps().isolationPort().refreshAll(&s);
  EXPECT_EQ(s.code, 0);
  std::vector<std::uint32_t> addresses;
  for (const auto& e : events(EventKind::PortTransfer)) {
    EXPECT_TRUE(e.isRead);
    addresses.push_back(e.address);
  }
  EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x00, 0x04, 0x14, 0x18}));
  // The strobe bit of 0x18 goes out once and leaves the shadow.
  maps().isolationPort().write(0x00000018, 1, 0, &s);
  maps().isolationPort().write(0x00000018, 1, 0, &s);
  const auto writes = events(EventKind::PortTransfer);
  // The log was not cleared after the refresh: entries 0 to 3 are its reads, 4 and 5 the two
  // writes.
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_FALSE(writes[4].isRead);
  EXPECT_EQ(writes[4].address, 0x18u);
  EXPECT_EQ(writes[4].value & 1, 1u);
  EXPECT_EQ(writes[5].value & 1, 1u);
  EXPECT_EQ(maps().isolationPort().reg18().value & 1, 0u);
}

class I2C : public Ports {
 protected:
  // Built on the current map set, so a test that calls remake() does so before this.
  std::unique_ptr<brakmoTools::BrakmoI2CPort> port() {
    armgen::Status s;
    auto p = std::make_unique<brakmoTools::BrakmoI2CPort>(maps().i2c(), s);
    EXPECT_EQ(s.code, 0);
    return p;
  }
  std::vector<std::string> steps() { return lines(EventKind::I2cStep); }
};

TEST_F(I2C, TwoByteReadIssuesItsSteps) {
  auto p = port();
  armgen::Status s;
  std::uint8_t bytes[2] = {0xEE, 0xEE};
  p->read(0x90, 0, bytes, 2, s);
  EXPECT_EQ(s.code, 0);
  // The low byte carries the data and the bits above it select the step: 0xC90 addresses device
  // 0x90 for writing, 0x800 sends register number 0, 0xC91 addresses the device again with the
  // read bit set, each 0x200 fetches one byte and 0x100 is the stop.
  EXPECT_EQ(steps(), (std::vector<std::string>{"i2c 0xC90", "i2c 0x800", "i2c 0xC91", "i2c 0x200", "i2c 0x200",
                                                "i2c 0x100"}));
  // The high byte arrives first, so 0x19, 0x00 stands for 0x1900. The 0xEE filling would show a
  // byte that was never stored.
  EXPECT_EQ(bytes[0], 0x19);
  EXPECT_EQ(bytes[1], 0x00);
  // Every step is followed by a wait on the busy bit.
  std::vector<std::uint32_t> order;
  // Reads and writes are collected together, since separate lists would lose their relative order.
  // The first step goes out at 0x530 and the very next access has to be at 0x534.
  for (const auto& e : module().log())
    if (e.kind == EventKind::BarWrite || e.kind == EventKind::BarRead) order.push_back(e.address);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 0x530u);
  EXPECT_EQ(order[1], 0x534u);
}

TEST_F(I2C, Tmp101ReadsThroughTheAdapter) {
  auto p = port();
  brakmoTools::BrakmoI2CRegisterPort adapter(*p);
  atut::TMP101RegMap sensor(adapter);
  armgen::Status s;
  // refresh() loads the register over the bus into its shadow, and value below reads only that
  // shadow.
  atut::TMP101RegMap::TemperatureRegister::refresh(sensor.temperatureRegister(), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(sensor.temperatureRegister().value, 0x1900) << "25.0 degrees";
}

TEST_F(I2C, CountZeroStillAddressesTheRegister) {
  auto p = port();
  armgen::Status s;
  // With no byte to store, the null buffer is never written. The steps are those of the two-byte
  // read without its two 0x200 fetches, and 0x801 names register 1.
  p->read(0x90, 1, nullptr, 0, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(steps(), (std::vector<std::string>{"i2c 0xC90", "i2c 0x801", "i2c 0xC91", "i2c 0x100"}));
}

TEST_F(I2C, StuckBusFailsAndStillSendsTheStop) {
  remake("i2c-busy-reads=stuck");
  // A second of busy polls would push the steps out of the bounded log.
  module().setLogFilter({standin::pxie::LogFilter::bit(EventKind::I2cStep), {}});
  auto p = port();
  armgen::Status s;
  std::uint8_t bytes[2] = {0xEE, 0xEE};
  const auto start = std::chrono::steady_clock::now();
  p->read(0x90, 0, bytes, 2, s);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.code, static_cast<std::int32_t>(0xBFFA8076u));
  EXPECT_GE(waited, std::chrono::seconds(1));
  const auto all = steps();
  // Only the first and last steps are pinned down; the test leaves open what is sent between them.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "i2c 0xC90");
  EXPECT_EQ(all.back(), "i2c 0x100");
  EXPECT_EQ(bytes[0], 0xEE) << "nothing is stored after a failed step";
}

class Spi : public Ports {
 protected:
  void SetUp() override {
    Ports::SetUp();
    armgen::Status s;
    // Placement of the configuration window as the chip reports it.
    brakmoTools::BrakmoConfigPortWindow::Placement::refresh(maps().configPortWindow().placement(), s);
    const std::uint32_t placement = maps().configPortWindow().placement().value;
    // The placement register packs two values: the upper 24 bits are the window's offset in BAR0
    // and the low five bits the power of two of its size. A value of 0x0003000C would mean offset
    // 0x30000 and 1 << 12 = 0x1000 bytes.
    record_ = {bar0() + (placement & 0xFFFFFF00u), 1ull << (placement & 0x1F)};
    accessor_ = std::make_unique<brakmoTools::BrakmoConfigWindowAccessor>(maps().configPortSpi(),
                                                                         maps().configPortWindow(), record_, s);
    ASSERT_EQ(s.code, 0);
    module().clearLog();
  }
  // The window as a mapped address and a size; tests subtract bar0() to compare it with logged
  // offsets.
  armgen::MapWindow record_{};
  std::unique_ptr<brakmoTools::BrakmoConfigWindowAccessor> accessor_;
};

TEST_F(Spi, ReadByteSetsUpTheTransactionAndLoadsFromTheWindow) {
  armgen::Status s;
  accessor_->readByte(0x03, 8, 0x2345, 24, s);
  EXPECT_EQ(s.code, 0);
  const auto writes = barWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], (std::pair<std::uint32_t, std::uint64_t>{0xE0, 0x2345}));
  // The transaction format works out as 0x80000000 + 0x08000000 + 0x00180000 + 8 = 0x88180008.
  EXPECT_EQ(writes[1], (std::pair<std::uint32_t, std::uint64_t>{0x584, 0x80000000u | 8u | 24u << 16 | 8u << 24}));
  EXPECT_EQ(writes[2].first, 0x58Cu);
  EXPECT_EQ((writes[2].second >> 16) & 0xFF, 0x03u);
  const auto reads = events(EventKind::BarRead);
  ASSERT_EQ(reads.size(), 1u);
  // The whole target address 0x2345 went to 0xE0; the load itself uses only its low part, 0x345,
  // as the offset into the window.
  EXPECT_EQ(reads[0].address, (record_.address - bar0()) + 0x345);
  EXPECT_EQ(reads[0].width, 8);

  // The same kind again: only the target address and the window access.
  module().clearLog();
  // Format and command are unchanged since the last read, so neither 0x584 nor 0x58C is written
  // again.
  accessor_->readByte(0x03, 8, 0x2346, 24, s);
  EXPECT_EQ(barWrites(), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0xE0, 0x2346}}));
  EXPECT_EQ(events(EventKind::BarRead).size(), 1u);
}

TEST_F(Spi, FlashCommandsChangeTheFlash) {
  armgen::Status s;
  constexpr std::uint32_t kAddress = 0x1F010;
  // Write-protect line high (digital output bit 7), as the flash device's owner sets it.
  maps().digitalOutputs().outputRegister().shadow |= 0x80;
  // Until this flush the bit is set only in the shadow and the output line has not changed.
  qozr9_driver_codegen::DO::OutputRegister::flush(maps().digitalOutputs().outputRegister(), s, 1);
  auto status = [&] { return accessor_->readByte(0x05, 8, 0, 0, s); };
  auto waitReady = [&] {
    // Bit 0 of the flash status means busy. The limit of 100 polls lets a flash that stays busy
    // fail the checks below instead of hanging the test.
    for (int i = 0; i < 100 && (status() & 1); ++i) {
    }
  };
  accessor_->sendCommand(0x50, 8, s);  // status write enable
  accessor_->sendCommandAndByte(0x01, 8, 0x00, s);  // clear the block protection
  // These two bits are block protection; while set they could make the flash ignore the erase and
  // the program.
  EXPECT_EQ(status() & 0x0C, 0);
  accessor_->sendCommand(0x06, 8, s);  // write enable
  accessor_->sendCommandAndAddress(0x20, 8, kAddress, 24, s);  // sector erase
  waitReady();
  // Erased flash reads 0xFF. Programming can only clear bits, so the erase has to come before the
  // 0x3C.
  EXPECT_EQ(accessor_->readByte(0x03, 8, kAddress, 24, s), 0xFF);
  // The flash drops its write enable once an erase or program is done, so each one needs a new
  // 0x06.
  accessor_->sendCommand(0x06, 8, s);
  accessor_->writeByte(0x02, 8, kAddress, 24, 0x3C, s);  // byte program
  waitReady();
  EXPECT_EQ(accessor_->readByte(0x03, 8, kAddress, 24, s), 0x3C) << ::testing::PrintToString(lines(EventKind::Note));
  EXPECT_EQ(s.code, 0);
  // Repeated programs of one kind write only the target register besides the window access.
  accessor_->sendCommand(0x06, 8, s);
  module().clearLog();
  accessor_->writeByte(0x02, 8, kAddress + 1, 24, 0x11, s);
  const auto writes = barWrites();
  ASSERT_EQ(writes.size(), 4u) << "0xE0, the write format (dirty after the read), the command byte, the window";
  module().clearLog();
  accessor_->sendCommand(0x06, 8, s);
  accessor_->writeByte(0x02, 8, kAddress + 2, 24, 0x22, s);
  module().clearLog();
  // Follows another byte program directly, with no read or other command between them to change
  // the format. Only the first BAR0 write is compared, not what the flash then holds.
  accessor_->writeByte(0x02, 8, kAddress + 3, 24, 0x33, s);
  EXPECT_EQ(barWrites().front(), (std::pair<std::uint32_t, std::uint64_t>{0xE0, kAddress + 3}));
}

TEST_F(Spi, SmallWindowIsRefusedBeforeAnyAccess) {
  armgen::MapWindow small{record_.address, 0x800};
  armgen::Status s;
  brakmoTools::BrakmoConfigWindowAccessor accessor(maps().configPortSpi(), maps().configPortWindow(), small, s);
  // 0xFF is also what an erased byte reads as, so the status has to tell the refusal apart.
  EXPECT_EQ(accessor.readByte(0x03, 8, 0, 24, s), 0xFF);
  EXPECT_EQ(s.code, -52018);
  EXPECT_TRUE(module().log().empty());
}

class ConfigPort : public Ports {
 protected:
  brakmoTools::BrakmoConfigPort port() { return brakmoTools::BrakmoConfigPort(maps().isolationPort(), maps().brakmo()); }
  // The download as the driver core runs it: length, start, ready wait, data, ready wait.
  void push(brakmoTools::BrakmoConfigPort& p, const std::vector<std::uint8_t>& image, armgen::Status& s) {
    brakmoTools::Brakmo& b = maps().brakmo();
    brakmoTools::Brakmo::DownloadLength::write(b.downloadLength(), static_cast<std::uint32_t>(image.size()), s, 0);
    brakmoTools::Brakmo::DownloadControl::writeField0(b.downloadControl(), 1, s, 1);
    p.pollReady({1, 1, brakmoTools::kFifoNotReady, nullptr}, 4, s);
    std::size_t i = 0;
    // The loops end at a negative code only; a positive one, a warning, lets the download go on.
    for (; i + 8 <= image.size() && s.code >= 0; i += 8) {
      std::uint64_t word = 0;
      // Goes from the last byte to the first, so image[i] ends up lowest: bytes 01 to 08 become
      // 0x0807060504030201.
      for (int k = 7; k >= 0; --k) word = word << 8 | image[i + static_cast<std::size_t>(k)];
      brakmoTools::Brakmo::DataPort64::write(b.dataPort64(), word, s, 1);
    }
    // Continues with the same i for what is left of the last eight: 19 bytes go out as two words
    // and three single bytes.
    for (; i < image.size() && s.code >= 0; ++i) brakmoTools::Brakmo::DataPort8::write(b.dataPort8(), image[i], s, 1);
    p.pollReady({1, 1, brakmoTools::kFifoNotReady, nullptr}, 4, s);
  }
};

std::vector<std::uint8_t> builtInImage() {
  // Pointers do not convert to bytes, so the braces select the vector's range constructor and copy
  // the whole image.
  return {zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImage + zr9::fpga::kBuiltinImageSize};
}

TEST_F(ConfigPort, ConfigureWithoutEnableWritesTheFixedValue) {
  auto p = port();
  armgen::Status s;
  p.configure(s);
  // No image was pushed, so the outcome in s is left unchecked; only the first port transfer
  // matters here.
  const auto transfers = events(EventKind::PortTransfer);
  ASSERT_FALSE(transfers.empty());
  EXPECT_FALSE(transfers[0].isRead);
  EXPECT_EQ(transfers[0].address, 0x04u);
  EXPECT_EQ(transfers[0].value, 0x02812202u);
}

TEST_F(ConfigPort, EnableAndConfigureSucceedAroundAPushedImage) {
  auto p = port();
  armgen::Status s;
  p.setEnableBit(s);
  EXPECT_EQ(s.code, 0);
  push(p, builtInImage(), s);
  EXPECT_EQ(s.code, 0);
  p.configure(s);
  EXPECT_EQ(s.code, 0);
  // One comparison checks two bits: bit 7 has to be set and bit 0 clear.
  EXPECT_EQ(maps().isolationPort().programmingControl().value & 0x81, 0x80u);
}

TEST_F(ConfigPort, DownloadFaultsGiveTheirCodes) {
  struct Case {
    const char* knob;
    // These codes have their top bit set and are negative as signed values, which is what ends the
    // loops in push().
    std::int32_t code;
  };
  for (const Case& c : {Case{"download=fifo-never-ready", static_cast<std::int32_t>(0xBFFA807Fu)},
                        Case{"download=never-configures", static_cast<std::int32_t>(0xBFFA807Cu)},
                        Case{"download=enable-never-seen", static_cast<std::int32_t>(0xBFFA807Cu)}}) {
    remake(c.knob);
    auto p = port();
    armgen::Status s;
    // One status runs through all three steps without a check between them, so the code of the
    // step that failed has to survive to the end.
    p.setEnableBit(s);
    push(p, builtInImage(), s);
    p.configure(s);
    EXPECT_EQ(s.code, c.code) << c.knob;
  }
}

}  // namespace
}  // namespace brakmotest
