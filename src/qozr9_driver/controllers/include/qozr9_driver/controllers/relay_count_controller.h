// The per-relay actuation counters the FPGA keeps in slot RAM, and the relay-count requests of
// base register 0x70 at construction and destruction.
#pragma once

#include <cstdint>

#include "qoapal/kernel/synchronization.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRamRegisterMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kRelayCountBusy = static_cast<std::int32_t>(0xBFFA508Bu);
inline constexpr std::int32_t kRelayCountNotReady = static_cast<std::int32_t>(0xBFFA509Au);
inline constexpr std::int32_t kRelayIndexOutOfRange = static_cast<std::int32_t>(0xBFFA50B5u);

class RelayCountController {
 public:
  static constexpr std::uint32_t kRelayCount = 1024;
  static constexpr std::uint32_t kCountWriteMode = 1;

  RelayCountController(qozr9_driver_codegen::ZR9BaseRegMap& base, qozr9_driver_codegen::ZR9SlotRamRegisterMap& slotRam,
                       SlotRAMAccessController& access, armgen::Status& status, ControllerClocks clocks = {}) noexcept;
  virtual ~RelayCountController();
  RelayCountController(const RelayCountController&) = delete;
  RelayCountController& operator=(const RelayCountController&) = delete;

  // 0xFFFFFFFF on any failure.
  virtual std::uint32_t getRelayCount(std::uint16_t relay, armgen::Status& status) noexcept;
  // Always writes the count, also when it equals the shadow (the relays may have moved since).
  // Slot RAM must be free of the command FIFO (paused) around it.
  virtual void setRelayCount(std::uint16_t relay, std::uint32_t count, armgen::Status& status) noexcept;
  virtual void startRequest(armgen::Status& status) noexcept;
  virtual void stopRequest(armgen::Status& status) noexcept;
  virtual void waitIdle(armgen::Status& status) noexcept;
  virtual bool checkRelayIndex(std::uint16_t relay, armgen::Status& status) noexcept;
  // The module is gone: destruction leaves its registers alone.
  void hardwareRemoved() noexcept { requested_ = 0; }

 private:
  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  qozr9_driver_codegen::ZR9SlotRamRegisterMap* slotRam_;
  SlotRAMAccessController* access_;
  atut::poller::Poller poller_;
  nQOAPAL000::tMutexOwner mutex_;
  std::uint8_t requested_ = 0;
};

}  // namespace qozr9_driver
