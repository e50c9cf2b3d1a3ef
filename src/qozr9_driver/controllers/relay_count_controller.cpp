/*
 * Reads and writes per-relay counters in slot RAM while a request on reg70 is in force. The
 * constructor sends the start request, and the destructor sends the stop request if the start
 * ended without a fatal status. Readers and writers of the counters share one mutex. A write also
 * takes slot RAM through the access controller and hands it back afterwards, while a read leaves
 * the slot RAM mode alone.
 */
#include "qozr9_driver/controllers/relay_count_controller.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/RelayCountController";
using Base = qozr9_driver_codegen::ZR9BaseRegMap;
using SlotRam = qozr9_driver_codegen::ZR9SlotRamRegisterMap;
constexpr std::uint32_t kStop = 1u << 2, kStart = 1u << 3, kReady = 1u << 8, kBusyBits = 0x600u;
constexpr std::uint64_t kIdleTimeoutUs = 1'000'000;
}  // namespace

RelayCountController::RelayCountController(Base& base, SlotRam& slotRam, SlotRAMAccessController& access,
                                           armgen::Status& status, ControllerClocks clocks) noexcept
    : base_(&base), slotRam_(&slotRam), access_(&access), poller_(spinningPoller(clocks, kRelayCountBusy)) {
  mutex_.create(status);
  startRequest(status);
  requested_ = status.isNotFatal() ? 1 : 0;
}

RelayCountController::~RelayCountController() {
  // A failed start leaves requested_ at 0, so no stop is sent for a request that did not succeed.
  if (requested_ != 0) {
    armgen::Status fresh;
    stopRequest(fresh);
  }
}

// Succeeds once bits 9 and 10 of reg70 both read 0, with one second allowed. The lambda refreshes
// the shadow on each poll, so the test sees the register and not an old copy.
void RelayCountController::waitIdle(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = base_->reg70();
  poller_.poll(
      [&reg](armgen::Status& s) noexcept {
        Base::Reg70::refresh(reg, s);
        return reg.shadow;
      },
      0, kBusyBits, kIdleTimeoutUs, atut::poller::kNoBitSet, status);
}

void RelayCountController::startRequest(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  setShadowBits(base_->reg70(), kStart, kStart);
  Base::Reg70::flush(base_->reg70(), status, 0);
  waitIdle(status);
}

void RelayCountController::stopRequest(armgen::Status& status) noexcept {
  waitIdle(status);
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = base_->reg70();
  Base::Reg70::refresh(reg, status);
  if (status.isFatal()) return;
  // The stop may be written only while bit 8 reads set, which is why the shadow is refreshed just
  // before this test.
  if ((reg.shadow & kReady) == 0) {
    nQOAPAL000::recordFailure(status, kRelayCountNotReady, kSource, __LINE__);
    return;
  }
  setShadowBits(reg, kStop, kStop);
  Base::Reg70::flush(reg, status, 0);
  waitIdle(status);
}

bool RelayCountController::checkRelayIndex(std::uint16_t relay, armgen::Status& status) noexcept {
  if (status.isFatal()) return false;
  if (relay < kRelayCount) return true;
  nQOAPAL000::recordFailure(status, kRelayIndexOutOfRange, kSource, __LINE__);
  return false;
}

std::uint32_t RelayCountController::getRelayCount(std::uint16_t relay, armgen::Status& status) noexcept {
  if (status.isFatal()) return 0xFFFFFFFFu;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  if (!checkRelayIndex(relay, status)) return 0xFFFFFFFFu;
  armgen::RegisterEntry& reg = slotRam_->highBlock(relay);
  SlotRam::HighBlockRegister::refresh(reg, status);
  return status.isFatal() ? 0xFFFFFFFFu : reg.shadow;
}

void RelayCountController::setRelayCount(std::uint16_t relay, std::uint32_t count, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  if (!checkRelayIndex(relay, status)) return;
  access_->acquire(kCountWriteMode, status);
  if (status.isNotFatal()) {
    armgen::RegisterEntry& reg = slotRam_->highBlock(relay);
    reg.shadow = count;
    // Marked dirty and flushed with force, so a count equal to the shadow still reaches the
    // hardware, whose counter may have moved since the last read.
    reg.dirty = 1;
    SlotRam::HighBlockRegister::flush(reg, status, 1);
  }
  // release() returns at once on a fatal status, so after a failed write the caller's status would
  // leave slot RAM held. A fresh one lets the hand-back run.
  armgen::Status released;
  access_->release(released);
}

}  // namespace qozr9_driver
