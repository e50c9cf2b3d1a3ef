// The relay voltage rail: on while the module's controllers exist, off when they go.
#pragma once

#include <cstdint>

#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver_codegen/armgen/DO.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kRailTimedOut = static_cast<std::int32_t>(0xBFFA508Cu);
inline constexpr std::int32_t kRailFault = static_cast<std::int32_t>(0xBFFA508Du);

class VoltageRailController {
 public:
  static constexpr std::uint64_t kRailTimeoutUs = 5'000'000;
  static constexpr std::uint64_t kRailSettleUs = 8'000;

  // Switches the rail on; a rail found on is switched off and the construction fails (0xBFFA508D).
  VoltageRailController(qozr9_driver_codegen::ZR9BaseRegMap& base, qozr9_driver_codegen::DO& outputs,
                        armgen::Status& status, ControllerClocks clocks = {}) noexcept;
  // Switches the rail off; the outcome is dropped.
  virtual ~VoltageRailController();
  VoltageRailController(const VoltageRailController&) = delete;
  VoltageRailController& operator=(const VoltageRailController&) = delete;

  virtual void switchOn(armgen::Status& status) noexcept;
  virtual void switchOff(armgen::Status& status) noexcept;
  // The module is gone: destruction leaves its registers alone.
  void hardwareRemoved() noexcept { present_ = 0; }

 private:
  void waitForRail(bool on, armgen::Status& status) noexcept;

  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  qozr9_driver_codegen::DO* outputs_;
  ControllerClocks clocks_;
  atut::poller::Poller poller_;
  std::uint8_t present_ = 1;
};

}  // namespace qozr9_driver
