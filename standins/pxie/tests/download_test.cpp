// The FPGA download state machine, the images of our own format, and the FPGA range behind it.
#include "sim_module_fixture.h"

#include <zr9/builtin_fpga_image.h>
#include <zr9/identity.h>

#include <standin/pxie/fpga_image.h>

namespace pxietest {
namespace {

using Download = ModuleFixture;

// Matches a part of a line, so callers can leave out whatever else the line contains.
bool logHas(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Status register 0x448 tells the phase: bit 2 means ready for data, bit 5 that the announced
// bytes have arrived, so it goes 0x04, 0x24, then 0x20 once configured. The FPGA range answers
// only after both the configuration and the full isolation set-up.
TEST_F(Download, FromUnconfiguredToAnsweringFpga) {
  make();
  const auto image = loadImage("small");
  // An odd length means the image cannot be sent in 16-bit or wider stores alone.
  ASSERT_EQ(image.size() % 2, 1u);
  EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);  // dark before any download
  EXPECT_EQ(startDownload(static_cast<std::uint32_t>(image.size())), 0x04u);  // before any data
  pushData(image);
  EXPECT_EQ(r32(0x448), 0x24u);
  const std::uint32_t port = configure();
  // Of the two bits looked at, bit 7 reports a configured FPGA and bit 0 the enable step having
  // been seen.
  EXPECT_EQ(port & 0x81, 0x80u);
  EXPECT_EQ(r32(0x448), 0x20u);
  EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);  // configured, but no isolation set-up yet
  w32(0x680, 3u << 8);                   // half of it is not enough
  EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);
  isolationSetup();
  EXPECT_EQ(r32(0x22000), 0x5EED0001u);
  w32(0x2200C, 0x1234);  // the scratch register of the default FPGA side
  EXPECT_EQ(r32(0x2200C), 0x1234u);
  const auto lines = logLines();
  EXPECT_TRUE(logHas(lines, "download start 1001"));
  EXPECT_TRUE(logHas(lines, "download received"));
  EXPECT_TRUE(logHas(lines, "download configured"));
}

TEST_F(Download, SecondDownloadThroughTheEnableStep) {
  make();
  program(loadImage("small"));
  ASSERT_EQ(r32(0x22000), 0x5EED0001u);
  // The enable step turns the pair round: bit 0 set and bit 7 clear. Only from this state does a
  // configured module accept a new download.
  EXPECT_EQ(enableStep() & 0x81, 0x01u);
  EXPECT_EQ(r32(0x448), 0x00u);
  EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);  // taken down, isolation set-up cleared
  // A different signature proves that the second design is answering and not a leftover of the
  // first.
  const auto other = loadImage("other-signature");
  EXPECT_EQ(startDownload(static_cast<std::uint32_t>(other.size())), 0x04u);
  pushData(other);
  EXPECT_EQ(r32(0x448), 0x24u);
  EXPECT_EQ(configure() & 0x81, 0x80u);
  isolationSetup();
  EXPECT_EQ(r32(0x22000), 0x0BAD0515u);
}

TEST_F(Download, InvalidImagesAreRefusedAndNeverConfigure) {
  struct Case {
    const char* image;
    const char* reason;
  };
  // The announced length in two of the reasons is the image's own size as passed to startDownload:
  // 32 bytes for "header-only" and 777 for "wrong-length".
  const Case cases[] = {
      {"bad-payload-crc", "bad payload checksum"},
      {"bad-magic", "bad magic"},
      {"header-only", "payload length 745 does not match the announced length 32"},
      {"wrong-length", "payload length 761 does not match the announced length 777"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    folder = freshFolder();
    make();
    const auto image = loadImage(c.image);
    // The announcement matches the bytes that are sent, so the refusal comes from the image's
    // content and not from the byte count.
    EXPECT_EQ(startDownload(static_cast<std::uint32_t>(image.size())), 0x04u);
    pushData(image);
    EXPECT_EQ(r32(0x448), 0x104u);  // bit 2 without bit 5, error bit
    EXPECT_EQ(configure() & 0x81, 0x00u);
    // Even a complete isolation set-up must leave the range dark when nothing was configured.
    isolationSetup();
    EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);
    const auto lines = logLines();
    EXPECT_TRUE(logHas(lines, std::string("download refused: ") + c.reason));
    EXPECT_TRUE(logHas(lines, "configure refused"));
  }
}

// A start alone costs the running design without opening the way for a new one: the ready bit
// stays clear, the data is discarded, and repeating the isolation set-up does not bring the old
// design back.
TEST_F(Download, StartWhileConfiguredWithoutTheEnableStepTakesTheFpgaDown) {
  make();
  const auto image = loadImage("small");
  program(image);
  ASSERT_EQ(r32(0x22000), 0x5EED0001u);
  EXPECT_EQ(startDownload(static_cast<std::uint32_t>(image.size())) & 0x04, 0u);  // the FIFO wait fails
  pushData(image);                                                               // dropped
  EXPECT_EQ(r32(0x448) & 0x24, 0u);
  isolationSetup();
  EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);
  const auto lines = logLines();
  EXPECT_TRUE(logHas(lines, "start while configured without the enable step"));
  EXPECT_TRUE(logHas(lines, "data dropped"));
}

TEST_F(Download, MoreBytesThanAnnouncedAreRefused) {
  make();
  auto image = loadImage("small");
  // The size is announced before the extra byte is appended, which makes the transfer one byte
  // longer than promised.
  startDownload(static_cast<std::uint32_t>(image.size()));
  image.push_back(0);  // one byte too many, in the last store
  pushData(image);
  EXPECT_EQ(r32(0x448), 0x104u);
  EXPECT_TRUE(logHas(logLines(), "more bytes than announced"));
  // A valid image followed by one more store is refused too.
  image.pop_back();
  // A fresh start clears the earlier refusal without an enable step, since no design has been
  // configured yet.
  startDownload(static_cast<std::uint32_t>(image.size()));
  pushData(image);
  ASSERT_EQ(r32(0x448), 0x24u);
  // A single byte stored to data register 0x460 after completion is enough to turn the status from
  // 0x24 into 0x104, and the image can no longer be configured.
  module->writeBar0(0x460, 1, 0);
  EXPECT_EQ(r32(0x448), 0x104u);
  EXPECT_EQ(configure() & 0x80, 0u);
}

// Ties the compiled-in array to the image file byte for byte, then to the format check and its
// signature, and finally to a module that runs it.
TEST_F(Download, BuiltInImageCarriesTheDesignSignatureAndConfigures) {
  ASSERT_EQ(zr9::fpga::kBuiltinImageSize, 234627u);
  const std::vector<std::uint8_t> builtin(zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImage + zr9::fpga::kBuiltinImageSize);
  EXPECT_EQ(builtin, loadImage("builtin"));
  const auto check = checkFpgaImage(builtin.data(), builtin.size());
  ASSERT_TRUE(check.valid) << check.reason;
  EXPECT_EQ(check.designSignature, zr9::kFpgaDesignSignature);
  make();
  program(builtin);
  EXPECT_EQ(r32(0x448), 0x20u);
  EXPECT_EQ(r32(0x22000), zr9::kFpgaDesignSignature);
}

TEST_F(Download, DownloadKnobs) {
  const auto image = loadImage("small");
  folder = freshFolder();
  // Only the ready bit is held back; the data is still taken. The final 0x20 equals the status of
  // a configured module although configure has not run.
  make("download=fifo-never-ready");
  EXPECT_EQ(startDownload(static_cast<std::uint32_t>(image.size())) & 0x04, 0u);
  pushData(image);
  EXPECT_EQ(r32(0x448), 0x20u);  // bit 5 still comes

  folder = freshFolder();
  make("download=never-configures");
  startDownload(static_cast<std::uint32_t>(image.size()));
  pushData(image);
  EXPECT_EQ(configure() & 0x80, 0u);
  isolationSetup();
  EXPECT_EQ(r32(0x22000), 0xFFFFFFFFu);

  folder = freshFolder();
  make("download=enable-never-seen");
  EXPECT_EQ(enableStep() & 0x01, 0u);
}

// The seam: the FPGA side hears configured and unconfigured, and sees DO 0x04.
class RecordingFpgaSide : public FpgaSide {
 public:
  // Holds a reference to the test's own vector, so events stay readable there after the module has
  // taken over this object.
  explicit RecordingFpgaSide(std::vector<std::string>& events) : events_(events) {}
  void configured(std::uint32_t signature) override { events_.push_back("configured " + std::to_string(signature)); }
  void unconfigured() override { events_.push_back("unconfigured"); }
  // Answering with the offset lets the test see that the FPGA side receives full BAR0 offsets:
  // 0x24000 arrives as 0x24000. Reads are not recorded.
  std::uint64_t read(std::uint32_t offset, unsigned) override { return offset; }
  void write(std::uint32_t offset, unsigned, std::uint64_t value) override {
    events_.push_back("write " + std::to_string(offset) + " " + std::to_string(value));
  }
  void digitalOutputWritten(std::uint32_t value) override { events_.push_back("do " + std::to_string(value)); }
  // Returning false leaves the knob to others.
  bool applyKnob(const Knob& knob) override {
    if (knob.name != "fpga-test") return false;
    events_.push_back("knob");
    return true;
  }
  std::vector<std::string> knobNames() const override { return {"fpga-test"}; }

 private:
  std::vector<std::string>& events_;
};

TEST_F(Download, FpgaSideSeam) {
  std::vector<std::string> events;
  SimModuleConfig config;
  config.deviceId = 0x7A21;
  config.folder = folder;
  config.faults = "fpga-test";
  std::uint32_t seenOutput = 0;
  std::function<std::uint32_t()> output;
  config.fpgaSide = [&](const FpgaSideContext& context) {
    // Kept so the test can later ask for the DO 0x04 value through the same function the FPGA side
    // is given.
    output = context.digitalOutput04;
    EXPECT_EQ(context.folder, folder);
    return std::make_unique<RecordingFpgaSide>(events);
  };
  module = std::make_shared<SimModule>(std::move(config));
  // Knobs from the configuration reach the FPGA side during construction, before any configured or
  // unconfigured call.
  EXPECT_EQ(events, std::vector<std::string>{"knob"});
  events.clear();
  program(loadImage("small"));
  w32(0x22010, 5);
  w32(0x204B0, 0x20);
  module->withFpgaSide([&](FpgaSide&) { seenOutput = output(); });
  EXPECT_EQ(seenOutput, 0x20u);
  EXPECT_EQ(r32(0x24000), 0x24000u);
  enableStep();
  // The first "unconfigured" comes from program() on a module that had no design yet, so an FPGA
  // side must accept it without an earlier configured call. The last one comes from the enable
  // step.
  const std::vector<std::string> expected = {"unconfigured", "configured " + std::to_string(0x5EED0001u),
                                             "write " + std::to_string(0x22010) + " 5", "do 32", "unconfigured"};
  EXPECT_EQ(events, expected);
  EXPECT_THROW(module->setFaults("fpga-unknown"), KnobError);
}

}  // namespace
}  // namespace pxietest
