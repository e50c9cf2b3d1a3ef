// Who may use slot RAM: mode 2 by default, 4 while the command FIFO runs, 1 while a relay count
// is written.
#pragma once

#include <cstdint>

#include "qoapal/kernel/synchronization.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRegisterMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kSlotRamAccessError = static_cast<std::int32_t>(0xBFFA5099u);
inline constexpr std::int32_t kSlotRamModeTimedOut = static_cast<std::int32_t>(0xBFFA509Eu);

class SlotRAMAccessController {
 public:
  static constexpr std::uint32_t kDefaultMode = 2;

  SlotRAMAccessController(qozr9_driver_codegen::ZR9SlotRegisterMap& slot, armgen::Status& status,
                          ControllerClocks clocks = {}) noexcept;
  virtual ~SlotRAMAccessController();
  SlotRAMAccessController(const SlotRAMAccessController&) = delete;
  SlotRAMAccessController& operator=(const SlotRAMAccessController&) = delete;

  // Bits 8-10 of the register's shadow; the hardware is not read.
  virtual std::uint32_t getMode(armgen::Status& status) noexcept;
  virtual void acquire(std::uint32_t mode, armgen::Status& status) noexcept;
  virtual void release(armgen::Status& status) noexcept;
  virtual void setMode(std::uint32_t mode, armgen::Status& status) noexcept;

  bool held() const noexcept { return held_ != 0; }
  // The module is gone: destruction leaves its registers alone.
  void hardwareRemoved() noexcept { held_ = 0; }

 private:
  qozr9_driver_codegen::ZR9SlotRegisterMap* slot_;
  atut::poller::Poller poller_;
  nQOAPAL000::tMutexOwner mutex_;
  std::uint8_t held_ = 0;
};

}  // namespace qozr9_driver
