/*
 * Switches the relay rail with one bit of the digital-output register and confirms the change by
 * polling bit 19 of base register 0x14, which reads 1 while the rail is off. Construction switches
 * the rail on and destruction switches it off, unless present_ is 0. Both directions edit a
 * shadow, flush it and wait, and a fatal status ends the sequence.
 */
#include "qozr9_driver/controllers/voltage_rail_controller.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/VoltageRailController";
using Base = qozr9_driver_codegen::ZR9BaseRegMap;
using Outputs = qozr9_driver_codegen::DO;
constexpr std::uint32_t kRailOff = 1u << 19;  // base 0x14; also the fault bit of 0x18 and the pulse of 0x1C
constexpr std::uint32_t kRailSwitch = 1u << 5;
}  // namespace

VoltageRailController::VoltageRailController(Base& base, Outputs& outputs, armgen::Status& status,
                                             ControllerClocks clocks) noexcept
    : base_(&base), outputs_(&outputs), clocks_(clocks), poller_(spinningPoller(clocks, kRailTimedOut)) {
  if (status.isFatal()) return;
  Base::Reg14::refresh(base_->reg14(), status);
  if (status.isFatal()) return;
  // A set bit means off, the expected starting state. A rail found already on is switched off, and
  // construction then fails with kRailFault.
  if ((base_->reg14().shadow & kRailOff) != 0) {
    switchOn(status);
    return;
  }
  switchOff(status);
  // Skipped if switching off failed, so that its error, such as a time-out, is the one reported.
  if (status.isNotFatal()) nQOAPAL000::recordFailure(status, kRailFault, kSource, __LINE__);
}

VoltageRailController::~VoltageRailController() {
  if (present_ == 0) return;
  // switchOff returns at once on a fatal status, so it gets a new one here; its result is dropped.
  armgen::Status fresh;
  switchOff(fresh);
}

void VoltageRailController::waitForRail(bool on, armgen::Status& status) noexcept {
  armgen::RegisterEntry& reg = base_->reg14();
  // Each pass rereads the register. Switching on ends when bit 19 is clear, switching off when it
  // is set.
  poller_.poll(
      [&reg](armgen::Status& s) noexcept {
        Base::Reg14::refresh(reg, s);
        return reg.shadow;
      },
      on ? 0 : kRailOff, kRailOff, kRailTimeoutUs, on ? atut::poller::kNoBitSet : atut::poller::kAnyBitSet, status);
}

void VoltageRailController::switchOn(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& output = outputs_->outputRegister();
  setShadowBits(output, kRailSwitch, kRailSwitch);
  Outputs::OutputRegister::flush(output, status, 0);
  waitForRail(true, status);
  if (status.isFatal()) return;
  spinFor(clocks_, kRailSettleUs);
  // The pulse follows the settling time and precedes the refresh of 0x18, so the fault bit is
  // judged from a read made after both.
  setShadowBits(base_->reg1C(), kRailOff, kRailOff);
  Base::Reg1C::flush(base_->reg1C(), status, 0);
  Base::Reg18::refresh(base_->reg18(), status);
  if (status.isNotFatal() && (base_->reg18().shadow & kRailOff) != 0) {
    nQOAPAL000::recordFailure(status, kRailFault, kSource, __LINE__);
  }
}

void VoltageRailController::switchOff(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& output = outputs_->outputRegister();
  setShadowBits(output, kRailSwitch, 0);
  Outputs::OutputRegister::flush(output, status, 0);
  waitForRail(false, status);
}

}  // namespace qozr9_driver
