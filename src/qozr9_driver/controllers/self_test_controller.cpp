/*
 * Checks that the module answers as expected: first its design signature, then two scratch
 * patterns written and read back, and last a table of fault flags in reg14. The steps share one
 * status, and a fatal failure stops the scratch and flag checks that follow, so the earliest
 * problem is the one reported.
 */
#include "qozr9_driver/controllers/self_test_controller.h"

#include <zr9/identity.h>

#include "qozr9_driver/controllers/controller_support.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/SelfTestController";
using Base = qozr9_driver_codegen::ZR9BaseRegMap;

std::uint32_t refreshSignature(void* context, nQOAPALS100::tStatus& status) noexcept {
  armgen::RegisterEntry& reg = static_cast<Base*>(context)->reg00();
  Base::Reg00::refresh(reg, status);
  return reg.shadow;
}
}  // namespace

SelfTestController::SelfTestController(Base& base) noexcept
    : base_(&base), signature_({&base, refreshSignature}, zr9::kFpgaDesignSignature) {}

void SelfTestController::check(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  signature_.check(status);
  checkScratch(kScratchPattern1, status);
  checkScratch(kScratchPattern2, status);
  for (const FaultFlag& flag : kFaultFlags) {
    if (status.isFatal()) return;
    armgen::RegisterEntry& reg = base_->reg14();
    Base::Reg14::refresh(reg, status);
    // The order of kFaultFlags decides which code is reported when several bits are set, since the
    // loop ends once the status is fatal.
    if (status.isNotFatal() && (reg.shadow & (1u << flag.bit)) != 0) {
      nQOAPAL000::recordFailure(status, flag.code, kSource, __LINE__);
    }
  }
}

void SelfTestController::checkScratch(std::uint32_t pattern, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = base_->reg0C();
  setShadowBits(reg, 0xFFFFFFFFu, pattern);
  // Forced: a shadow that already holds the pattern must still reach the register.
  Base::Reg0C::flush(reg, status, 1);
  // Overwrites the shadow with what the register returns, so the comparison below tests the
  // hardware and not the value just stored.
  Base::Reg0C::refresh(reg, status);
  if (status.isNotFatal() && reg.shadow != pattern) nQOAPAL000::recordFailure(status, kScratchMismatch, kSource, __LINE__);
}

}  // namespace qozr9_driver
