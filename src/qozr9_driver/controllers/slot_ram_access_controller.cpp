/*
 * Switches the slot RAM access mode, a three-bit field in reg00, and records whether a non-default
 * mode may still be in force. acquire and release both go through setMode under the mutex, and the
 * destructor restores the default mode if held_ is still set.
 */
#include "qozr9_driver/controllers/slot_ram_access_controller.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/SlotRAMAccessController";
using Slot = qozr9_driver_codegen::ZR9SlotRegisterMap;
}  // namespace

SlotRAMAccessController::SlotRAMAccessController(Slot& slot, armgen::Status& status, ControllerClocks clocks) noexcept
    : slot_(&slot), poller_(spinningPoller(clocks, kSlotRamModeTimedOut)) {
  mutex_.create(status);
  setMode(kDefaultMode, status);
  held_ = 0;
}

SlotRAMAccessController::~SlotRAMAccessController() {
  if (held_ != 0 && mutex_.get() != nullptr) {
    nQOAPAL000::tMutexLock lock(mutex_.get());
    armgen::Status fresh;
    setMode(kDefaultMode, fresh);
    if (fresh.isNotFatal()) held_ = 0;
  }
}

std::uint32_t SlotRAMAccessController::getMode(armgen::Status& status) noexcept {
  if (status.isFatal()) return 0;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  // Taken from the shadow without a register read, so it is the mode seen at the last refresh.
  return (slot_->reg00().shadow >> 8) & 7u;
}

void SlotRAMAccessController::acquire(std::uint32_t mode, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  // Set before the switch, so that an acquire failing halfway still makes the destructor restore
  // the default mode.
  held_ = 1;
  setMode(mode, status);
}

void SlotRAMAccessController::release(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  setMode(kDefaultMode, status);
  if (status.isNotFatal()) held_ = 0;
}

void SlotRAMAccessController::setMode(std::uint32_t mode, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = slot_->reg00();
  Slot::Reg00::refresh(reg, status);
  if (status.isFatal()) return;
  // A set error bit refuses the switch before the mode field is changed.
  if ((reg.shadow & (1u << 15)) != 0) {
    nQOAPAL000::recordFailure(status, kSlotRamAccessError, kSource, __LINE__);
    return;
  }
  // For mode 4 the field becomes 0x400, and the poll below waits up to 2 ms until the register
  // reads back 0x400 under mask 0x700.
  setShadowBits(reg, 0x700u, mode << 8);
  Slot::Reg00::flush(reg, status, 0);
  poller_.poll(
      [&reg](armgen::Status& s) noexcept {
        Slot::Reg00::refresh(reg, s);
        return reg.shadow;
      },
      (mode & 7u) << 8, 0x700u, 2'000, atut::poller::kMaskedEquals, status);
}

}  // namespace qozr9_driver
