// The module FPGA's controllers, built in a fixed order once the FPGA's maps exist: relay rail,
// module flash (with its three checks), slot-RAM access, command FIFO, completion monitor, the
// switch-state buffers with the module's resource lock, and the self-test, which runs last.
// Destroyed in reverse: the FIFO stops, slot RAM returns to mode 2 and the rail goes off.
#pragma once

#include <cstdint>

#include "brakmoTools/quill_register_maps.h"
#include "qoapal/status.h"
#include "qozr9_driver/controllers/command_completion_monitor.h"
#include "qozr9_driver/controllers/command_fifo_controller.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/controllers/flash/zr9_flash_controller.h"
#include "qozr9_driver/controllers/self_test_controller.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"
#include "qozr9_driver/controllers/voltage_rail_controller.h"
#include "qozr9_driver/zr9_register_maps.h"
#include "sass/kernel/switch_state_buffer.h"

namespace qozr9_driver {

class ZR9Controllers {
 public:
  // Every controller waits on clocks.
  ZR9Controllers(ZR9RegisterMaps& maps, brakmoTools::QuillRegisterMaps& quill, nQOAPALS100::tStatus& status,
                 ControllerClocks clocks = {}) noexcept;
  virtual ~ZR9Controllers() = default;
  ZR9Controllers(const ZR9Controllers&) = delete;
  ZR9Controllers& operator=(const ZR9Controllers&) = delete;

  VoltageRailController& rail() noexcept { return rail_; }
  ZR9FlashController& flash() noexcept { return flash_; }
  SlotRAMAccessController& slotRamAccess() noexcept { return slotRamAccess_; }
  CommandFIFOController& commandFifo() noexcept { return commandFifo_; }
  CommandCompletionMonitor& completionMonitor() noexcept { return completionMonitor_; }
  sass::kernel::SwitchStateBufferController& switchStateBuffers() noexcept { return switchStateBuffers_; }
  // Whether the resource lock's event could be made.
  bool resourceLockCreated() const noexcept { return resourceLockCreated_ != 0; }
  SelfTestController& selfTest() noexcept { return selfTest_; }
  // The module is gone: destruction leaves its registers alone.
  void hardwareRemoved() noexcept {
    rail_.hardwareRemoved();
    slotRamAccess_.hardwareRemoved();
    commandFifo_.hardwareRemoved();
  }

 private:
  VoltageRailController rail_;
  ZR9FlashController flash_;
  SlotRAMAccessController slotRamAccess_;
  CommandFIFOController commandFifo_;
  CommandCompletionMonitor completionMonitor_;
  sass::kernel::SwitchStateBufferController switchStateBuffers_;
  std::uint8_t resourceLockCreated_;
  SelfTestController selfTest_;
};

}  // namespace qozr9_driver
