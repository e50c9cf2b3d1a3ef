// How long the relays still need to switch and settle, and a bounded wait for that.
#pragma once

#include <cstdint>

#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9ThreadRegisterMap.h"

namespace qozr9_driver {

class CommandCompletionMonitor {
 public:
  static constexpr std::uint64_t kLongWaitNs = 200'000'000;
  static constexpr std::uint32_t kMaximumWaitMs = 1000;

  CommandCompletionMonitor(qozr9_driver_codegen::ZR9ThreadRegisterMap& thread,
                           qozr9_driver_codegen::ZR9SlotRegisterMap& slot, ControllerClocks clocks = {}) noexcept
      : thread_(&thread), slot_(&slot), clocks_(clocks) {}

  // 0 idle at the end; 1 still busy when the time is up; or, at once, the milliseconds left
  // (200 or more) when the engine reports more than 200 ms still to wait.
  std::uint64_t waitForCompletion(std::uint32_t timeoutMs, armgen::Status& status) noexcept;
  // Nanoseconds of the running timed wait; 0 when none runs.
  std::uint64_t remainingTime(armgen::Status& status) noexcept;

 private:
  void delay(std::uint64_t nanoseconds) noexcept;

  qozr9_driver_codegen::ZR9ThreadRegisterMap* thread_;
  qozr9_driver_codegen::ZR9SlotRegisterMap* slot_;
  ControllerClocks clocks_;
};

}  // namespace qozr9_driver
