// A simulated module brought up to its FPGA maps by the shared test bring-up, on a clock the test
// owns: the Quill maps, the image through the configuration port, the isolation set-up, the ZR9
// maps. Waits of the controllers move that clock instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <standin/pxie/module_pci.h>
#include <standin/pxie/sim_module.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "brakmoTools/quill_register_maps.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/zr9_register_maps.h"
#include "simulated_clock.h"
#include "zr9test/module_bringup.h"

namespace controllertest {

class ModuleBringUp : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kBar0Size = 0x40000;
  void TearDown() override { down(); }

  // A module of the model, its FPGA downloaded (the built-in image unless one is given) and
  // configured, and both map sets.
  void up(const std::string& faults = "", std::uint16_t deviceId = 0x7A21,
          zr9test::FpgaImage image = zr9test::FpgaImage::builtin());
  // The same without the checks: the bring-up's status; what it reached stays (see level()).
  armgen::Status bringUp(const std::string& faults = "", std::uint16_t deviceId = 0x7A21,
                         zr9test::FpgaImage image = zr9test::FpgaImage::builtin());
  // The module made again in the same folder (its flash files kept) and brought up.
  void remake(const std::string& faults = "", std::uint16_t deviceId = 0x7A21);
  // A new download and configuration of the running module.
  void reconfigure();
  void down();

  std::uint32_t r32(std::uint32_t offset) { return static_cast<std::uint32_t>(module_->readBar0(offset, 4)); }
  standin::pxie::SimModule& module() { return *module_; }
  brakmoTools::QuillRegisterMaps& quill() { return *bringUp_->chip(); }
  qozr9_driver::ZR9RegisterMaps& maps() { return *bringUp_->fpga(); }
  armki::ARMDispatcher& dispatcher() { return dispatcher_; }
  std::uint64_t bar0() { return bringUp_->bar0(); }
  std::uint32_t level() { return bringUp_->level(); }
  const std::filesystem::path& folder() const { return folder_; }
  bool contactClosed(std::uint16_t hardwareId);
  // Writes of one BAR0 offset since the log was last cleared.
  std::vector<std::uint64_t> writesOf(std::uint32_t offset);

  // Called on every new module's configuration before it is made (flash seeds, for instance).
  std::function<void(standin::pxie::SimModuleConfig&)> configureModule;

  SimulatedTime time;
  SimulatedClock tickClock{time, atut::poller::kNanoseconds};
  SimulatedClock counterClock{time, atut::poller::kPicoseconds};
  qozr9_driver::ControllerClocks clocks{&tickClock, &counterClock};

 private:
  void download();
  armgen::Status bringUpIn(const std::string& faults, std::uint16_t deviceId, zr9test::FpgaImage image);

  std::shared_ptr<standin::pxie::SimModule> module_;
  std::shared_ptr<standin::pxie::ModulePciFunction> function_;
  armki::ARMDispatcher dispatcher_;
  std::unique_ptr<zr9test::ModuleBringUp> bringUp_;
  std::filesystem::path folder_;
};

}  // namespace controllertest
