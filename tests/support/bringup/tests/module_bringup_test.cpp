// The test bring-up on a simulated module of this process: the setup's accesses in order, the
// enable step of a second download, and where each failure stops the setup.
#include <gtest/gtest.h>
#include <wdm.h>

#include <standin/pxie/module_pci.h>
#include <standin/pxie/sim_module.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <zr9/identity.h>

#include "atut/signature_check.h"
#include "zr9test/module_bringup.h"
#include "zr9test/machine_root.h"

namespace {

using standin::pxie::Event;
using standin::pxie::EventKind;

// Gives each test a simulated module with its own folder and a ModuleBringUp to run on it. Tests
// call make() first, then run(), and look for the resulting accesses in the module's event log.
class BringUp : public ::testing::Test {
 protected:
  void make(const std::string& faults = "") {
    static std::atomic<int> counter{0};
    // The process id separates parallel test processes and the counter separates the modules made
    // within one, as a single test may call make() several times.
    folder_ = zr9test::machineRoot() /
              ("bringup-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    standin::pxie::SimModuleConfig config;
    config.deviceId = 0x7A21;
    config.slot = 5;
    config.folder = folder_;
    config.faults = faults;
    module_ = std::make_shared<standin::pxie::SimModule>(std::move(config));
    // The image's data words would crowd out everything else.
    module_->setLogFilter({(1u << standin::pxie::kEventKindCount) - 1, {{0, 0x45F}, {0x468, 0xFFFFF}}});
    function_ = std::make_shared<standin::pxie::ModulePciFunction>(module_);
  }
  void TearDown() override {
    // The maps and the BAR0 mapping go first, while the module behind them still exists; the
    // folder goes once this fixture has dropped the module.
    bringUp_.tearDown();
    function_.reset();
    module_.reset();
    std::filesystem::remove_all(folder_);
  }
  // The default length of 0x40000 lies above the 0x29000 that bringUp demands; a test passes a
  // shorter one to provoke the refusal.
  void run(nQOAPALS100::tStatus& status, std::uint64_t length = 0x40000,
           zr9test::FpgaImage image = zr9test::FpgaImage::builtin()) {
    bringUp_.bringUp(function_->bar0PhysicalAddress(), length, image, status);
  }
  // Index of the first event at or after from that matches, or npos.
  std::size_t find(std::size_t from, const std::function<bool(const Event&)>& match) {
    // A from of npos fails the loop condition at once and returns npos. In a chain of searches one
    // missing step therefore makes all later ones missing too.
    const auto events = module_->log();
    for (std::size_t i = from; i < events.size(); ++i)
      if (match(events[i])) return i;
    return std::string::npos;
  }
  static std::function<bool(const Event&)> bar(bool read, std::uint32_t address) {
    return [=](const Event& e) { return e.kind == (read ? EventKind::BarRead : EventKind::BarWrite) && e.address == address; };
  }
  static std::function<bool(const Event&)> download(const std::string& prefix) {
    // rfind with position 0 only tries the start of the text, which makes it a prefix test.
    return [=](const Event& e) { return e.kind == EventKind::Download && e.text.rfind(prefix, 0) == 0; };
  }

  // Declared before bringUp_, which keeps a pointer to it: members are destroyed in reverse, so
  // the dispatcher outlives the maps registered in it.
  armki::ARMDispatcher maps_;
  zr9test::ModuleBringUp bringUp_{maps_};
  std::shared_ptr<standin::pxie::SimModule> module_;
  std::shared_ptr<standin::pxie::ModulePciFunction> function_;
  std::filesystem::path folder_;
};

TEST_F(BringUp, RunsTheSetupThroughTheChipInOrder) {
  make();
  nQOAPALS100::tStatus status;
  run(status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(bringUp_.level(), zr9test::kLevelFpgaMaps);
  // The chip's maps account for 8 of these, as the failure cases below show; the FPGA's maps add
  // the other 5.
  EXPECT_EQ(maps_.getCount(), 13u);

  // Each search starts at the event the previous one found, so the chain proves the order of the
  // steps and not just their presence.
  const std::size_t outputs = find(0, [](const Event& e) {
    return e.kind == EventKind::BarWrite && e.address == 0x204B0 && e.value == 0x16;
  });
  const std::size_t r514 = find(outputs, bar(true, 0x514));
  const std::size_t r510 = find(r514, bar(true, 0x510));
  const std::size_t signature = find(r510, bar(true, 0x000));
  const std::size_t start = find(signature, download("start 234627"));
  const std::size_t received = find(start, download("received"));
  const std::size_t finalPoll = find(received, bar(true, 0x448));
  const std::size_t configured = find(finalPoll, download("configured"));
  const std::size_t isolation = find(configured, [](const Event& e) {
    return e.kind == EventKind::BarWrite && e.address == 0x680 && e.value == 0x00200300;
  });
  for (std::size_t step : {outputs, r514, r510, signature, start, received, finalPoll, configured, isolation}) {
    EXPECT_NE(step, std::string::npos);
  }
  // The ready wait, then one refresh every 30 words; none of the trailing bytes (positions 234624
  // to 234626 of the image) falls on a multiple of 30.
  const auto events = module_->log();
  // Counts the polls of 0x448 between the start and the end of the data; the final poll comes
  // after "received" and is not included.
  const auto polls = std::count_if(events.begin() + static_cast<long>(start), events.begin() + static_cast<long>(received),
                                   [](const Event& e) { return e.kind == EventKind::BarRead && e.address == 0x448; });
  // 234627 / 8 gives 29328 whole words, with 3 bytes left over. Rounded up, (29328 + 29) / 30 is
  // 978 refreshes, and the ready wait makes 979.
  EXPECT_EQ(polls, 1 + (234627 / 8 + 29) / 30);
  // The first download needs no enable step.
  EXPECT_EQ(find(0, [](const Event& e) { return e.kind == EventKind::PortTransfer && !e.isRead && (e.value & 1) != 0; }),
            std::string::npos);
}

TEST_F(BringUp, ASecondDownloadRunsTheEnableStepFirst) {
  make();
  nQOAPALS100::tStatus first;
  run(first);
  ASSERT_EQ(first.code, 0);
  // Only the driver's side is undone: module_ stays the same object, so the second run meets a
  // module that has already taken a download.
  bringUp_.tearDown();
  EXPECT_EQ(maps_.getCount(), 0u);
  // Without this the searches below could match events of the first run.
  module_->clearLog();
  nQOAPALS100::tStatus second;
  run(second);
  EXPECT_EQ(second.code, 0);
  const std::size_t enable = find(0, [](const Event& e) {
    return e.kind == EventKind::PortTransfer && !e.isRead && e.address == 0x04 && (e.value & 1) != 0;
  });
  EXPECT_NE(enable, std::string::npos);
  // If no enable step was logged, enable is npos, the largest value, and this comparison fails as
  // well.
  EXPECT_LT(enable, find(0, download("start")));
  EXPECT_EQ(bringUp_.level(), zr9test::kLevelFpgaMaps);
}

TEST_F(BringUp, FailuresStopTheSetupAtTheirLevel) {
  // The remaining 61 bytes are zero.
  static const std::uint8_t kNotAnImage[64] = {1, 2, 3};
  struct Case {
    const char* faults;
    std::uint64_t bar0Length;
    zr9test::FpgaImage image;
    std::int32_t code;
    std::uint32_t level;
    std::uint64_t maps;
  };
  // Each case names the last level reached and the number of maps still registered there. A length
  // of 0x28FFF is one byte short of the minimum, so nothing is mapped and the count is 0. The
  // other cases fail after the chip's maps were built, and those 8 stay until tearDown.
  const Case cases[] = {
      {"", 0x28FFF, zr9test::FpgaImage::builtin(), -52006, zr9test::kLevelStarted, 0},
      {"chip-signature", 0x40000, zr9test::FpgaImage::builtin(), atut::kChipSignatureMismatch,
       zr9test::kLevelChipMaps, 8},
      // A refused image never sets bit 5: the download's final wait fails, not the configure wait.
      {"", 0x40000, {kNotAnImage, sizeof kNotAnImage}, static_cast<std::int32_t>(0xBFFA807Fu),
       zr9test::kLevelChipSignatureRead, 8},
      {"download=never-configures", 0x40000, zr9test::FpgaImage::builtin(), static_cast<std::int32_t>(0xBFFA807Cu),
       zr9test::kLevelChipSignatureRead, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.faults) + " " + std::to_string(c.bar0Length));
    make(c.faults);
    nQOAPALS100::tStatus status;
    run(status, c.bar0Length, c.image);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(bringUp_.level(), c.level);
    EXPECT_EQ(maps_.getCount(), c.maps);
    // Holds for each case, since they all stop before the FPGA's maps are created.
    EXPECT_EQ(bringUp_.fpga(), nullptr);
    // Needed before the next turn: bringUp returns at once while a level is set, and make()
    // replaces the module this BAR0 belongs to.
    bringUp_.tearDown();
    EXPECT_EQ(maps_.getCount(), 0u);
    EXPECT_EQ(bringUp_.bar0(), 0u);
  }
}

}  // namespace
