/*
 * Programs the slot's enumeration timing and model-specific registers, with enumeration switched
 * off during the change. Construction writes the model's default times and then its register
 * values; later changes of either time take the same path through setTime. Each change holds the
 * mutex, requests off, writes, and requests on again, with the state bit read back after both
 * requests. The time getters answer from the register shadows and refuse while enumeration is
 * recorded as off.
 */
#include "qozr9_driver/controllers/enumeration_controller.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/EnumerationController";
using Slot = qozr9_driver_codegen::ZR9SlotRegisterMap;
constexpr std::uint32_t kOnRequest = 1u << 11, kOffRequest = 1u << 12, kOn = 1u << 13;
}  // namespace

EnumerationController::EnumerationController(const ZR9ModelCapabilities& model, Slot& slot,
                                             armgen::Status& status) noexcept
    : model_(&model), slot_(&slot) {
  mutex_.create(status);
  const ZR9TimingCaps* timing = model_->getTimingCaps(status);
  // Without timing data nothing is programmed and enumeration is not switched on here.
  if (status.isFatal() || timing == nullptr) return;
  setSettlingTime(timing->defaultSettlingTimeUs, 2, status);
  setSecondaryTime(timing->defaultSecondaryTimeUs, 2, status);
  applyModelValues(status);
}

void EnumerationController::setEnabled(bool on, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  setEnabledLocked(on, status);
}

// The caller holds the mutex. enabled_ changes only once the state bit agrees with the request, so
// after a failure it keeps the last confirmed state.
void EnumerationController::setEnabledLocked(bool on, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = slot_->reg00();
  setShadowBits(reg, on ? kOnRequest : kOffRequest, on ? kOnRequest : kOffRequest);
  Slot::Reg00::flush(reg, status, 0);
  Slot::Reg00::refresh(reg, status);
  if (status.isFatal()) return;
  if (((reg.shadow & kOn) != 0) != on) {
    nQOAPAL000::recordFailure(status, kEnumerationDidNotFollow, kSource, __LINE__);
    return;
  }
  enabled_ = on ? 1 : 0;
}

// Success leaves enumeration on, even if it was off before. A failure after the off step leaves it
// off, because the final call returns at once on a fatal status; the getters then report
// kEnumerationOff.
void EnumerationController::setTime(armgen::RegisterEntry& target, std::uint32_t microseconds,
                                    armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  // Checked before the lock and the off step, so a rejected value leaves enumeration undisturbed.
  if (microseconds > kMaximumTimeUs) {
    nQOAPAL000::recordFailure(status, kTimeOutOfRange, kSource, __LINE__);
    return;
  }
  nQOAPAL000::tMutexLock lock(mutex_.get());
  setEnabledLocked(false, status);
  if (status.isFatal()) return;
  // The register counts units of 100 ns: 25 microseconds are stored as 250.
  setShadowBits(target, 0xFFFFFFFFu, microseconds * 10);
  (&target == &slot_->reg04() ? Slot::Reg04::flush : Slot::Reg08::flush)(target, status, 0);
  armgen::RegisterEntry& compare = slot_->reg0C();
  // Tells the hardware whether the secondary time is longer than the settling time, and so has to
  // follow a change of either. With 100 and 250 in the shadows the bit is 1; equal times give 0.
  setShadowBits(compare, 1u, slot_->reg08().shadow > slot_->reg04().shadow ? 1u : 0u);
  Slot::Reg0C::flush(compare, status, 0);
  setEnabledLocked(true, status);
}

// The unnamed argument is ignored: the value is written as given.
void EnumerationController::setSettlingTime(std::uint32_t value, std::int32_t, armgen::Status& status) noexcept {
  setTime(slot_->reg04(), value, status);
}

void EnumerationController::setSecondaryTime(std::uint32_t value, std::int32_t, armgen::Status& status) noexcept {
  setTime(slot_->reg08(), value, status);
}

// Runs under a single off and on cycle, so the three registers change together from the point of
// view of enumeration.
void EnumerationController::applyModelValues(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  const ZR9DeviceCaps* device = model_->getDeviceCaps(status);
  if (status.isFatal() || device == nullptr) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  setEnabledLocked(false, status);
  if (status.isFatal()) return;
  setShadowBits(slot_->reg1C(), 0xFFu, device->lastRelayGroup);
  Slot::Reg1C::flush(slot_->reg1C(), status, 0);
  setShadowBits(slot_->reg20(), 0xFu, device->slotRegister20Value);
  Slot::Reg20::flush(slot_->reg20(), status, 0);
  setShadowBits(slot_->reg24(), 1u, device->slotRegister24Value);
  Slot::Reg24::flush(slot_->reg24(), status, 0);
  setEnabledLocked(true, status);
}

void EnumerationController::checkEnabled(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  if (enabled_ == 0) nQOAPAL000::recordFailure(status, kEnumerationOff, kSource, __LINE__);
}

std::uint32_t EnumerationController::timeUs(armgen::RegisterEntry& reg, armgen::Status& status) noexcept {
  checkEnabled(status);
  if (status.isFatal()) return 0;
  // Undoes the scaling of setTime: 250 times 100 ns is 25,000 ns, or 25 microseconds. The 64-bit
  // product keeps large counts from overflowing, and the division drops fractions.
  return static_cast<std::uint32_t>(std::uint64_t{reg.shadow} * 100 / 1000);
}

std::uint32_t EnumerationController::settlingTimeUs(armgen::Status& status) noexcept {
  return timeUs(slot_->reg04(), status);
}

std::uint32_t EnumerationController::secondaryTimeUs(armgen::Status& status) noexcept {
  return timeUs(slot_->reg08(), status);
}

}  // namespace qozr9_driver
