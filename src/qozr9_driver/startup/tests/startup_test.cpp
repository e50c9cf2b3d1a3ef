// The FPGA download over a scripted chip (memory-backed registers and a scripted programming
// port) and the default relay-initialisation sequence.
#include <gtest/gtest.h>
#include <standin/io_space.h>

#include <vector>

#include "qozr9_driver/startup/fpga_programmer.h"
#include "qozr9_driver/startup/relay_initializer.h"

namespace {

using standin::kernel::IoAccess;

constexpr std::uint64_t kStatus = 0x448;
constexpr std::uint64_t kData = 0x460;

// The programming port: enabled (0x01) after the enable bit is written, configured (0x80) after
// anything else. It keeps what was written.
class ScriptedPort final : public armgen::PortAccessor {
 public:
  void readRegister(std::uint32_t, std::uint32_t* value, armgen::Status&) noexcept override {
    *value = (last_ & 1u) != 0 ? 0x01 : 0x80;
  }
  void writeRegister(std::uint32_t, std::uint32_t value, armgen::Status&) noexcept override {
    last_ = value;
    writes.push_back(value);
  }
  std::vector<std::uint32_t> writes;

 private:
  std::uint32_t last_ = 0;
};

// Brakmo 0x448 answers `first` to its first read, then ready and done (0x24).
class ScriptedChip {
 public:
  explicit ScriptedChip(std::uint32_t first)
      : device_(0x1000),
        window_{reinterpret_cast<std::uint64_t>(device_.base()), 0x1000},
        brakmo_(window_),
        bim_(window_),
        isolation_(port_) {
    device_.setReadHook([this, first](std::uint64_t offset, unsigned) -> std::optional<std::uint64_t> {
      if (offset != kStatus) return std::nullopt;
      return statusReads_++ == 0 ? first : 0x24;
    });
  }
  qozr9_driver::FpgaProgrammer programmer() { return {brakmo_, bim_, isolation_}; }
  std::vector<IoAccess> accesses() const { return device_.accesses(); }
  const ScriptedPort& port() const { return port_; }

 private:
  standin::kernel::RecordingIoDevice device_;
  armgen::MapWindow window_;
  brakmoTools::Brakmo brakmo_;
  brakmoTools::SwitchedBrakmoBimRegMap bim_;
  ScriptedPort port_;
  brakmoTools::IsolationPortRegMap isolation_;
  int statusReads_ = 0;
};

bool enabled(const ScriptedPort& port) {
  for (std::uint32_t value : port.writes) {
    if ((value & 1u) != 0) return true;
  }
  return false;
}

TEST(FpgaProgrammer, EnablesThePortFirstOnlyWhenTheStatusLowByteIsExactlyConfigured) {
  const std::uint8_t image[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    std::uint32_t status;
    bool enable;
  };
  for (const Case& c : {Case{0x00, false}, Case{0x20, true}, Case{0x24, false}, Case{0x120, true}}) {
    SCOPED_TRACE(c.status);
    ScriptedChip chip(c.status);
    nQOAPALS100::tStatus status;
    chip.programmer().program(image, sizeof image, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(enabled(chip.port()), c.enable);
    // The enable write is the first port access, before the download starts.
    if (c.enable) {
      EXPECT_EQ(chip.port().writes.front() & 1u, 1u);
    }
    // The isolation set-up: bits 8 and 9, and 21.
    EXPECT_EQ(chip.accesses().back(), (IoAccess{IoAccess::Write, 0x680, 4, 0x00200300}));
  }
}

// Status reads after the data port's first store: one after each word whose index is a multiple
// of 30 and each trailing byte whose position in the image is, then the final wait.
TEST(FpgaProgrammer, WritesWordsThenTrailingBytesWithPacingReads) {
  struct Case {
    std::size_t length;
    std::vector<std::pair<std::uint64_t, unsigned>> sequence;  // offset, width (0: a read)
  };
  const std::pair<std::uint64_t, unsigned> word{kData, 8}, byte{kData, 1}, read{kStatus, 0};
  const Case cases[] = {
      {8, {word, read, read}},
      {9, {word, read, byte, read}},
      {31, {word, read, word, word, byte, byte, byte, byte, byte, byte, byte, read, read}},
      {248, {word, read, word, word, word, word, word, word, word, word, word, word, word, word, word, word,
             word, word, word, word, word, word, word, word, word, word, word, word, word, word, word, word,
             read, read}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<std::uint8_t> image(c.length);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i + 1);
    ScriptedChip chip(0x00);
    nQOAPALS100::tStatus status;
    chip.programmer().pushImage(image.data(), image.size(), status);
    ASSERT_EQ(status.code, 0);
    std::vector<std::pair<std::uint64_t, unsigned>> seen;
    bool started = false;
    std::uint64_t firstWord = 0;
    for (const IoAccess& a : chip.accesses()) {
      if (a.offset == kData && a.kind == IoAccess::Write && !started) {
        started = true;
        firstWord = a.value;
      }
      if (!started || (a.offset != kData && a.offset != kStatus)) continue;
      seen.emplace_back(a.offset, a.kind == IoAccess::Read ? 0u : a.width);
    }
    EXPECT_EQ(seen, c.sequence);
    EXPECT_EQ(firstWord, 0x0807060504030201u) << "little-endian, as found in the image";
  }
}

TEST(FpgaProgrammer, APortThatNeverGetsReadyFailsWith807F) {
  // A chip whose status never shows ready: every read answers 0.
  standin::kernel::RecordingIoDevice device(0x1000);
  armgen::MapWindow window{reinterpret_cast<std::uint64_t>(device.base()), 0x1000};
  brakmoTools::Brakmo brakmo(window);
  brakmoTools::SwitchedBrakmoBimRegMap bim(window);
  ScriptedPort port;
  brakmoTools::IsolationPortRegMap isolation(port);
  qozr9_driver::FpgaProgrammer programmer(brakmo, bim, isolation);
  const std::uint8_t image[8] = {};
  nQOAPALS100::tStatus status;
  programmer.program(image, sizeof image, status);
  EXPECT_EQ(status.code, static_cast<std::int32_t>(0xBFFA807Fu));
  for (const IoAccess& a : device.accesses()) EXPECT_FALSE(a.offset == kData) << "no data before ready";
}

TEST(RelayInitializationSequence, TwentyFourWordsPerGroupInOrder) {
  nQOAPAL000::U32Array list;
  nQOAPALS100::tStatus status;
  qozr9_driver::relayInitializationSequence(53, list, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(list.size(), 1296u);
  const std::uint32_t group0[24] = {
      0x040000FD, 0x040000FE, 0x08000000, 0x0C000000, 0x040000FC, 0x08000000,
      0x040000F7, 0x040000FB, 0x08000000, 0x0C000000, 0x040000F3, 0x08000000,
      0x040000DF, 0x040000EF, 0x08000000, 0x0C000000, 0x040000CF, 0x08000000,
      0x0400007F, 0x040000BF, 0x08000000, 0x0C000000, 0x0400003F, 0x08000000,
  };
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(list[i], group0[i]) << i;
  EXPECT_EQ(list[53 * 24], 0x040035FDu);
  EXPECT_EQ(list[53 * 24 + 4], 0x040035FCu);
  EXPECT_EQ(list[1295], 0x08000000u);

  nQOAPAL000::U32Array larger;
  qozr9_driver::relayInitializationSequence(57, larger, status);
  EXPECT_EQ(larger.size(), 1392u);

  // A list that is not empty gets nothing.
  qozr9_driver::relayInitializationSequence(0, list, status);
  EXPECT_EQ(status.code, static_cast<std::int32_t>(0xBFFA50B9u));
  EXPECT_EQ(list.size(), 1296u);
}

}  // namespace
