// The capability walk against a simulated module on the bus: the geographic-address capability
// through links of kinds 0, 2 and 1 across window pages, the window registers handed back, the
// list shapes of the `geo` knob, and the windowed read rule.
#include <gtest/gtest.h>
#include <wdm.h>

#include <standin/io_space.h>
#include <standin/pxie/module_pci.h>
#include <standin/pxie/sim_module.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "qoapal/kernel/firmware_capability.h"
#include "zr9test/machine_root.h"

namespace {

using namespace nQOAPAL000;
using standin::pxie::EventKind;

// Fits the 5-bit field that the visitor extracts, so it comes back unchanged as the expected
// result.
constexpr std::uint32_t kSlot = 7;

class CapabilityWalk : public ::testing::Test {
 protected:
  void make(const std::string& faults) {
    // Together with the process id, the counter gives each module its own folder, also when one
    // test calls make() repeatedly or test processes run side by side.
    static std::atomic<int> counter{0};
    standin::pxie::SimModuleConfig config;
    config.deviceId = 0x7A21;
    config.slot = kSlot;
    config.folder = zr9test::machineRoot() /
                    ("capability-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    config.faults = faults;
    module_ = std::make_shared<standin::pxie::SimModule>(std::move(config));
    function_ = std::make_shared<standin::pxie::ModulePciFunction>(module_);
    bar0_ = {function_->bar0PhysicalAddress(), module_->bar0Size()};
  }
  // The accessor lives only inside this call, so BAR0 is unmapped again before the caller checks
  // anything. Construction and visit share one status, and a failed constructor turns the visit
  // into a no-op.
  std::int32_t visit(nQOAPALS100::tStatus& status) {
    tQOCapabilityBrakmoAccessor accessor(bar0_, status);
    GeographicAddressVisitor visitor;
    accessor.visitCapability(visitor, status);
    return status.code < 0 ? -1 : visitor.result;
  }
  std::uint32_t control() { return static_cast<std::uint32_t>(module_->readBar0(0xC0, 4)); }
  std::uint32_t target() { return static_cast<std::uint32_t>(module_->readBar0(0xE0, 4)); }

  std::shared_ptr<standin::pxie::SimModule> module_;
  std::shared_ptr<standin::pxie::ModulePciFunction> function_;
  tBar0Range bar0_{};
};

TEST_F(CapabilityWalk, FindsTheSlotAcrossPagesAndHandsTheWindowBack) {
  make("");
  const std::uint32_t controlBefore = control();
  const std::uint32_t targetBefore = target();
  nQOAPALS100::tStatus s;
  tQOCapabilityBrakmoAccessor accessor(bar0_, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(accessor.listHead(), 0x100u);
  EXPECT_EQ(control(), controlBefore);
  EXPECT_EQ(target(), targetBefore);
  // Drops the constructor's accesses, so the pages collected below come from the visit alone.
  module_->clearLog();
  GeographicAddressVisitor visitor;
  accessor.visitCapability(visitor, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(visitor.result, static_cast<std::int32_t>(kSlot));
  EXPECT_EQ(visitor.startAddress, 0x20020u);
  EXPECT_EQ(control(), controlBefore);
  EXPECT_EQ(target(), targetBefore);
  std::vector<std::uint64_t> pages;
  for (const auto& e : module_->log())
    if (e.kind == EventKind::BarWrite && e.address == 0xE0) pages.push_back(e.value);
  // The count includes the target writes made when the window is taken and given back, not just
  // page turns during the walk.
  EXPECT_GE(pages.size(), 3u) << "the walk crosses window pages";
  EXPECT_NE(std::find(pages.begin(), pages.end(), 0x20000u), pages.end());
  // A second search after the only capability with that id finds nothing.
  nQOAPALS100::tStatus again;
  // The search resumes behind 0x20020 and uses its own status, since reaching the end of the list
  // records a failure.
  EXPECT_EQ(accessor.findCapability(0x4741, 0x20020, again), kNoCapability);
}

TEST_F(CapabilityWalk, ListShapes) {
  struct Case {
    const char* knob;
    std::int32_t code;
    std::int32_t result;
  };
  // The -52002 cases fail in the accessor's constructor, before any search. -52005 comes from
  // setAccessMode, -52006 from reaching the end of the list, and the cycle is stopped by the bound
  // of 256 capabilities.
  const Case cases[] = {
      {"geo=direct", 0, static_cast<std::int32_t>(kSlot)},
      {"geo=none", 0, -1},
      {"geo=bad-mode", -52005, -1},
      {"geo=missing", -52006, -1},
      {"geo=link-kind-3", -52018, -1},
      {"geo=cycle", -52018, -1},
      {"geo=head-zero", -52002, -1},
      {"geo=pointer-misaligned", -52002, -1},
      {"geo=outside-bar", -52018, -1},
  };
  for (const Case& c : cases) {
    make(c.knob);
    // Taken anew for each module and compared after the visit, so the failing shapes must also
    // leave the window registers as they were.
    const std::uint32_t controlBefore = control();
    const std::uint32_t targetBefore = target();
    nQOAPALS100::tStatus s;
    EXPECT_EQ(visit(s), c.result) << c.knob;
    EXPECT_EQ(s.code, c.code) << c.knob;
    EXPECT_EQ(control(), controlBefore) << c.knob;
    EXPECT_EQ(target(), targetBefore) << c.knob;
    if (std::string(c.knob) == "geo=none") {
      // Mode 0 succeeds with result -1, so the bus log is what shows that the register was left
      // unread.
      bool slotRead = false;
      for (const auto& e : module_->log()) slotRead = slotRead || (e.kind == EventKind::BarRead && e.address == 0x600);
      EXPECT_FALSE(slotRead) << "mode 0 reads no register";
    }
  }
  EXPECT_TRUE(standin::kernel::liveIoMappings().empty()) << "every accessor unmapped its BAR0";
}

TEST_F(CapabilityWalk, WindowedReadsTurnThePage) {
  make("");
  nQOAPALS100::tStatus s;
  tBrakmo chip(bar0_, s);
  // No save has happened yet, so takeWindow goes through saveAndTakeWindow first and
  // giveWindowBack has values to restore.
  chip.setAccessMode(tBrakmo::kWindowed, s);
  ASSERT_EQ(s.code, 0);
  module_->clearLog();
  chip.read(0x2345, 1, s);
  EXPECT_EQ(s.code, 0);
  const auto log = module_->log();
  // One target write and one read: 0x2345 lies at 0x345 on page 0x2000, and the window starts at
  // BAR0 offset 0x1000, hence 0x1345.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].line(), "w32 0x000000E0 0x00002000");
  EXPECT_EQ(log[1].kind, EventKind::BarRead);
  EXPECT_EQ(log[1].address, 0x1345u);
  // 0x2346 is on the page already selected, so the log grows by the read alone, from 2 to 3.
  chip.read(0x2346, 1, s);
  EXPECT_EQ(module_->log().size(), 3u) << "the same page needs no new target";
  chip.giveWindowBack();
  // A separate status, because setAccessMode returns early on one that is already fatal and the
  // refusal must be seen on its own.
  nQOAPALS100::tStatus bad;
  chip.setAccessMode(2, bad);
  EXPECT_EQ(bad.code, -52005);
}

TEST_F(CapabilityWalk, RefusedMappingReadsNothing) {
  make("");
  // Armed right before the visit so that the accessor's own mapping is the one refused. The
  // constructor records -52000, and visitCapability then returns before touching a register.
  standin::kernel::failNextIoMapping();
  nQOAPALS100::tStatus s;
  EXPECT_EQ(visit(s), -1);
  EXPECT_EQ(s.code, -52000);
  EXPECT_TRUE(module_->log().empty());
}

}  // namespace
