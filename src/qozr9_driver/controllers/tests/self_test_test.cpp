// The FPGA self-test over a simulated module: signature, scratch register and fault flags.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module_bring_up.h"
#include "qozr9_driver/controllers/self_test_controller.h"
#include "qozr9_driver/controllers/voltage_rail_controller.h"

namespace controllertest {
namespace {

using namespace qozr9_driver;

// Register offset in BAR 0. The tests write it directly with writeBar0 and read it back with r32,
// so the checks do not rely on the shadow in the register map.
constexpr std::uint32_t kScratch = 0x2200C;
// Status codes are signed, while the tables list them in hex above the signed range: 0xBFFA5082
// becomes -1074114430 here.
constexpr std::int32_t code(std::uint32_t c) { return static_cast<std::int32_t>(c); }

// A file that cannot be opened is recorded as a test failure naming the image, and the function
// still returns, with an empty vector.
std::vector<std::uint8_t> generatedImage(const std::string& name) {
  std::ifstream in(std::string(FPGA_IMAGE_DIR) + "/" + name + ".bin", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SelfTest : public ModuleBringUp {
 protected:
  // The rail's destructor still writes the output register and polls base 0x14, so it has to run
  // while the simulated module and its maps exist.
  void TearDown() override {
    rail.reset();
    ModuleBringUp::TearDown();
  }
  // Brings the module up and, unless told otherwise, switches the rail on as the controller set does.
  void upWithRail(const std::string& faults, bool railOn = true, const std::vector<std::uint8_t>* image = nullptr) {
    // Tests call this repeatedly. A rail from the previous round points into the maps it was built
    // on, so it goes before up() runs again.
    rail.reset();
    up(faults, 0x7A21,
       image != nullptr ? zr9test::FpgaImage{image->data(), image->size()} : zr9test::FpgaImage::builtin());
    if (!railOn) return;
    armgen::Status s;
    rail = std::make_unique<VoltageRailController>(maps().base(), quill().digitalOutputs(), s, clocks);
    ASSERT_EQ(s.code, 0);
    // Drops the accesses made by switching the rail on, so that writesOf() later reports only what
    // follows.
    module().clearLog();
  }
  // Uses a new controller and a new status each time, so a failure found by one call cannot mask
  // the result of the next.
  armgen::Status check() {
    SelfTestController test(maps().base());
    armgen::Status s;
    test.check(s);
    return s;
  }

  std::unique_ptr<VoltageRailController> rail;
};

TEST_F(SelfTest, ACleanModulePassesAndKeepsTheSecondPattern) {
  upWithRail("");
  // A shadow that already holds the first pattern, while the register holds another value: the
  // forced write still reaches the register.
  maps().base().reg0C().shadow = SelfTestController::kScratchPattern1;
  module().writeBar0(kScratch, 4, 0);
  // Without this, the 0 written just above would count among the scratch writes compared below.
  module().clearLog();
  const armgen::Status s = check();
  EXPECT_EQ(s.code, 0) << s.file << ":" << s.line;
  EXPECT_EQ(writesOf(kScratch),
            (std::vector<std::uint64_t>{SelfTestController::kScratchPattern1, SelfTestController::kScratchPattern2}));
  EXPECT_EQ(r32(kScratch), SelfTestController::kScratchPattern2);

  armgen::Status held;
  // Seeds an error before the check: the code must come back unchanged and the access log must
  // stay empty.
  held.setCodeIfMoreSevere(-1, "test", "test", 1);
  module().clearLog();
  SelfTestController(maps().base()).check(held);
  EXPECT_EQ(held.code, -1);
  EXPECT_TRUE(module().log().empty()) << "a status in error touches nothing";
}

TEST_F(SelfTest, TheSignatureAndTheScratchRegisterComeBeforeTheFaultFlags) {
  const std::vector<std::uint8_t> otherSignature = generatedImage("other-signature");
  // Rows combine the expected failure with faults that are tested later. The first row also raises
  // flags 20 and 8, yet must report 0xBFFA5082, which proves the order and not just the detection.
  struct Case {
    const char* name;
    std::string faults;
    const std::vector<std::uint8_t>* image;
    std::uint32_t code;
    const char* file;
    std::vector<std::uint64_t> scratchWrites;
  } const cases[] = {
      {"signature knob", "fpga-signature+fault-flag=20+fault-flag=8", nullptr, 0xBFFA5082,
       "atut/simpleSignatureChecker/SimpleSignatureChecker", {}},
      {"image of another design", "fault-flag=12", &otherSignature, 0xBFFA5082,
       "atut/simpleSignatureChecker/SimpleSignatureChecker", {}},
      {"scratch stuck: at the first pattern", "scratch-stuck+fault-flag=20", nullptr, 0xBFFA5083,
       "controllers/SelfTestController", {SelfTestController::kScratchPattern1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upWithRail(c.faults, true, c.image);
    const armgen::Status s = check();
    EXPECT_EQ(s.code, code(c.code));
    EXPECT_STREQ(s.file, c.file);
    // An empty list shows that a signature failure ends the test before the scratch register is
    // written; a single entry shows that a mismatch stops it before the second pattern.
    EXPECT_EQ(writesOf(kScratch), c.scratchWrites);
  }
}

TEST_F(SelfTest, FaultFlagsFailInTheirOrder) {
  upWithRail("fault-flag=13+fault-flag=21");
  EXPECT_EQ(check().code, 0) << "bits 13 and 21 are not checked";
  // Each flag raised comes before every flag raised so far.
  struct Step {
    unsigned bit;
    std::uint32_t code;
  } const steps[] = {
      {8, 0xBFFA5096},  {9, 0xBFFA5095},  {10, 0xBFFA5094}, {11, 0xBFFA5093}, {12, 0xBFFA5092},
      {17, 0xBFFA5091}, {18, 0xBFFA5090}, {19, 0xBFFA508F}, {20, 0xBFFA508E},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bit);
    if (step.bit == 19) {
      // This flag comes from the rail itself: the destructor clears the switch bit and waits until
      // bit 19 of base 0x14 reads 1. The rail stays off for the last step, where bit 20 must still
      // win with 0xBFFA508E.
      rail.reset();  // the rail status: off
    } else {
      module().setFaults("fault-flag=" + std::to_string(step.bit));
    }
    const armgen::Status s = check();
    EXPECT_EQ(s.code, code(step.code));
    EXPECT_STREQ(s.file, "controllers/SelfTestController");
  }
}

}  // namespace
}  // namespace controllertest
