// The relay settling and secondary times and the model's layout values in the slot logic, each
// change bracketed by switching the enumeration off and on again.
#pragma once

#include <cstdint>

#include "qoapal/kernel/synchronization.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/zr9_model_record.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRegisterMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kEnumerationDidNotFollow = static_cast<std::int32_t>(0xBFFA508Au);
inline constexpr std::int32_t kEnumerationOff = static_cast<std::int32_t>(0xBFFA50B2u);
inline constexpr std::int32_t kTimeOutOfRange = -52005;

class EnumerationController {
 public:
  // The largest time whose 100-ns form fits 32 bits.
  static constexpr std::uint32_t kMaximumTimeUs = 429'496'729;

  // Programs the model's default times, then its layout values.
  EnumerationController(const ZR9ModelCapabilities& model, qozr9_driver_codegen::ZR9SlotRegisterMap& slot,
                        armgen::Status& status) noexcept;
  virtual ~EnumerationController() = default;
  EnumerationController(const EnumerationController&) = delete;
  EnumerationController& operator=(const EnumerationController&) = delete;

  void setEnabled(bool on, armgen::Status& status) noexcept;
  // The value is microseconds whatever the unit code (every caller passes 2).
  void setSettlingTime(std::uint32_t value, std::int32_t unit, armgen::Status& status) noexcept;
  void setSecondaryTime(std::uint32_t value, std::int32_t unit, armgen::Status& status) noexcept;
  void applyModelValues(armgen::Status& status) noexcept;
  void checkEnabled(armgen::Status& status) noexcept;

  // The times in microseconds from the shadows, after checkEnabled; 0 on failure.
  std::uint32_t settlingTimeUs(armgen::Status& status) noexcept;
  std::uint32_t secondaryTimeUs(armgen::Status& status) noexcept;

  bool enabled() const noexcept { return enabled_ != 0; }

 private:
  void setTime(armgen::RegisterEntry& target, std::uint32_t microseconds, armgen::Status& status) noexcept;
  void setEnabledLocked(bool on, armgen::Status& status) noexcept;
  std::uint32_t timeUs(armgen::RegisterEntry& reg, armgen::Status& status) noexcept;

  const ZR9ModelCapabilities* model_;
  qozr9_driver_codegen::ZR9SlotRegisterMap* slot_;
  std::uint8_t enabled_ = 0;
  nQOAPAL000::tMutexOwner mutex_;  // serialises the off/on brackets of concurrent changes
};

}  // namespace qozr9_driver
