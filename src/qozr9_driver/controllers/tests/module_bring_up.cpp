/*
 * Builds and tears down the simulated module under the controller tests. Both up() and remake()
 * end in bringUpIn(), which makes the module, its PCI function and the shared bring-up in that
 * order and returns the status. Every new bring-up drops the previous one first, so references
 * taken from quill() or maps() do not outlive it.
 */
#include "module_bring_up.h"

#include <standin/pxie/command_engine_fpga_side.h>
#include <wdm.h>

#include <filesystem>

#include <unistd.h>

#include "qozr9_driver/startup/fpga_programmer.h"
#include "zr9/builtin_fpga_image.h"
#include "zr9test/machine_root.h"

namespace controllertest {

void ModuleBringUp::up(const std::string& faults, std::uint16_t deviceId, zr9test::FpgaImage image) {
  const armgen::Status s = bringUp(faults, deviceId, image);
  ASSERT_EQ(s.code, 0) << s.file << ":" << s.line;
  ASSERT_EQ(bringUp_->level(), zr9test::kLevelFpgaMaps);
}

armgen::Status ModuleBringUp::bringUp(const std::string& faults, std::uint16_t deviceId, zr9test::FpgaImage image) {
  down();
  // The process id and a counter shared by all fixtures keep folders apart between test processes
  // and within one. Removing leftovers makes the flash stores start out blank.
  static std::atomic<int> counter{0};
  folder_ = zr9test::machineRoot() /
            ("controllers-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(folder_);
  return bringUpIn(faults, deviceId, image);
}

void ModuleBringUp::remake(const std::string& faults, std::uint16_t deviceId) {
  const std::filesystem::path folder = folder_;
  down();
  folder_ = folder;
  const armgen::Status s = bringUpIn(faults, deviceId, zr9test::FpgaImage::builtin());
  ASSERT_EQ(s.code, 0) << s.file << ":" << s.line;
}

armgen::Status ModuleBringUp::bringUpIn(const std::string& faults, std::uint16_t deviceId, zr9test::FpgaImage image) {
  standin::pxie::SimModuleConfig config;
  config.deviceId = deviceId;
  config.slot = 5;
  config.folder = folder_;
  config.faults = faults;
  config.clock = [this] { return std::chrono::nanoseconds(time.ns()); };
  // Runs after the defaults are set and before the configuration is moved away, so a test can
  // override any of them.
  if (configureModule) configureModule(config);
  module_ = std::make_shared<standin::pxie::SimModule>(std::move(config));
  function_ = std::make_shared<standin::pxie::ModulePciFunction>(module_);
  bringUp_ = std::make_unique<zr9test::ModuleBringUp>(dispatcher_, tickClock);
  armgen::Status s;
  bringUp_->bringUp(function_->bar0PhysicalAddress(), kBar0Size, image, s);
  // Drops the bring-up's own traffic, so tests can compare writes exactly.
  module_->clearLog();
  return s;
}

// A new download of the running module with the maps kept: the isolation set-up is written
// directly, since the map's shadow already holds it and would not write it again.
void ModuleBringUp::download() {
  qozr9_driver::FpgaProgrammer programmer(quill().brakmo(), quill().switchedBim(), quill().isolationPort());
  armgen::Status s;
  programmer.program(zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImageSize, s);
  ASSERT_EQ(s.code, 0);
  // The value is 0x300 | 0x200000 = 0x200300.
  module_->writeBar0(0x680, 4, (3u << 8) | (2u << 20));
}

void ModuleBringUp::reconfigure() { download(); }

void ModuleBringUp::down() {
  // Reverse order of construction: the maps go before the function and module they reach.
  bringUp_.reset();
  function_.reset();
  module_.reset();
}

bool ModuleBringUp::contactClosed(std::uint16_t hardwareId) {
  return module_->withFpgaSide([hardwareId](standin::pxie::FpgaSide& side) {
    // A cast to a reference throws std::bad_cast if the FPGA side has no relay contacts.
    return dynamic_cast<standin::pxie::RelayContacts&>(side).contactClosed(hardwareId);
  });
}

std::vector<std::uint64_t> ModuleBringUp::writesOf(std::uint32_t offset) {
  std::vector<std::uint64_t> out;
  for (const auto& e : module_->log()) {
    if (e.kind == standin::pxie::EventKind::BarWrite && e.address == offset) out.push_back(e.value);
  }
  return out;
}

}  // namespace controllertest
