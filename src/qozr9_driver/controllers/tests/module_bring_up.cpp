#include "module_bring_up.h"

#include <standin/pxie/command_engine_fpga_side.h>
#include <wdm.h>

#include <filesystem>

#include <unistd.h>

#include "qozr9_driver/startup/fpga_programmer.h"
#include "zr9/builtin_fpga_image.h"

namespace controllertest {

void ModuleBringUp::up(const std::string& faults, std::uint16_t deviceId) {
  down();
  static std::atomic<int> counter{0};
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("controllers-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(folder);
  standin::pxie::SimModuleConfig config;
  config.deviceId = deviceId;
  config.slot = 5;
  config.folder = folder;
  config.faults = faults;
  config.clock = [this] { return std::chrono::nanoseconds(time.ns()); };
  module_ = std::make_shared<standin::pxie::SimModule>(std::move(config));
  function_ = std::make_shared<standin::pxie::ModulePciFunction>(module_);
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(function_->bar0PhysicalAddress());
  bar0_ = MmMapIoSpace(physical, kBar0Size, MmNonCached);
  ASSERT_NE(bar0_, nullptr);
  const auto bar0 = reinterpret_cast<std::uint64_t>(bar0_);
  armgen::Status s;
  quill_ = std::make_unique<brakmoTools::QuillRegisterMaps>(bar0, kBar0Size, dispatcher_, s);
  ASSERT_EQ(s.code, 0);
  download();
  maps_ = std::make_unique<qozr9_driver::ZR9RegisterMaps>(bar0, dispatcher_, s);
  ASSERT_EQ(s.code, 0);
  module_->clearLog();
}

void ModuleBringUp::download() {
  qozr9_driver::FpgaProgrammer programmer(quill_->brakmo(), quill_->switchedBim(), quill_->isolationPort());
  armgen::Status s;
  programmer.program(zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImageSize, s);
  ASSERT_EQ(s.code, 0);
  // A new download clears the isolation set-up, but a second one on the same maps finds its
  // shadow unchanged and writes nothing; the driver builds fresh maps for every download.
  module_->writeBar0(0x680, 4, (3u << 8) | (2u << 20));
}

void ModuleBringUp::reconfigure() { download(); }

void ModuleBringUp::down() {
  maps_.reset();
  quill_.reset();
  if (bar0_ != nullptr) MmUnmapIoSpace(bar0_, kBar0Size);
  bar0_ = nullptr;
  function_.reset();
  module_.reset();
}

bool ModuleBringUp::contactClosed(std::uint16_t hardwareId) {
  return module_->withFpgaSide([hardwareId](standin::pxie::FpgaSide& side) {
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
