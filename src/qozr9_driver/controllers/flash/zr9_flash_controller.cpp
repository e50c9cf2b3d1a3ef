/*
 * Reads, rewrites and checks a flash chip by sending it commands through registers of the base
 * register map. Each operation builds a ZR9FlashAccess, which requests mode 2, passes the commands
 * through the address, command and result registers, and requests mode 1 when it ends. Once the
 * status is fatal, further commands and mode changes do nothing. Closing steps therefore run on a
 * fresh status, which is merged into the caller's afterwards.
 */
#include "qozr9_driver/controllers/flash/zr9_flash_controller.h"

#include <initializer_list>

#include "atut/poller/poll_timer.h"
#include "qoapal/kernel/component.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/flash/ZR9FlashController";
using Base = qozr9_driver_codegen::ZR9BaseRegMap;
constexpr std::uint32_t kModeMask = 3, kModeChange = 1u << 2;
constexpr std::uint32_t kAddressMask = 0x00FFFFFF, kAccessStartBits = 0x0F000000;
constexpr std::uint32_t kCommandDone = 2;
constexpr std::uint32_t kModeInUse = 2, kModeFinished = 1;
// The 18 and 78 in the names are registers, not bit positions; the bits tested are 17 and 0.
constexpr std::uint32_t kFaultBit18 = 1u << 17, kFaultBit78 = 1u << 0;
constexpr std::uint8_t kIdentification1 = 0xBF, kIdentification2 = 0x49;
}  // namespace

std::uint32_t narrowFlashAddress(std::uint64_t address, armgen::Status& status) noexcept {
  if (address > 0xFFFFFFFFu) {
    nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kSoftwareFault, kSource, __LINE__);
    return 0;
  }
  return static_cast<std::uint32_t>(address);
}

// --- ZR9FlashAccess -----------------------------------------------------------------------------

ZR9FlashAccess::ZR9FlashAccess(Base& base, armgen::Status& status, ControllerClocks clocks) noexcept
    : base_(&base),
      modePoller_({0, 1, kFlashModeTimedOut, nullptr}, *clocks.counter, atut::poller::Pause::sleep),
      commandPoller_({0, 1, kFlashCommandTimedOut, nullptr}, *clocks.counter, atut::poller::Pause::spin) {
  setMode(kModeInUse, status);
  if (status.isFatal()) return;
  armgen::RegisterEntry& address = base_->reg80();
  setShadowBits(address, kAccessStartBits, 0);
  // Written even when the shadow did not change, so that register and shadow agree from here on;
  // command() relies on that when it skips the write of an unchanged address.
  Base::Reg80::flush(address, status, 1);
}

ZR9FlashAccess::~ZR9FlashAccess() {
  armgen::Status fresh;
  end(fresh);
}

void ZR9FlashAccess::end(armgen::Status& status) noexcept {
  if (ended_) return;
  // Set before the mode change, so a release that fails is not tried again by the destructor,
  // which calls this too.
  ended_ = true;
  armgen::Status fresh;
  setMode(kModeFinished, fresh);
  status.merge(fresh);
}

void ZR9FlashAccess::setMode(std::uint32_t mode, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = base_->reg7C();
  // Mode 2 goes out as 6: the mode in bits 0-1 plus the change bit. The poll below compares only
  // bits 0-1 of what is read back.
  setShadowBits(reg, kModeMask | kModeChange, (mode & kModeMask) | kModeChange);
  Base::Reg7C::flush(reg, status, 1);
  modePoller_.poll(
      [&reg](armgen::Status& s) noexcept {
        Base::Reg7C::refresh(reg, s);
        return reg.shadow;
      },
      mode, kModeMask, kTimeoutUs, atut::poller::kMaskedEquals, status);
}

std::uint8_t ZR9FlashAccess::command(std::uint32_t code, std::uint32_t address, std::uint8_t data,
                                     armgen::Status& status) noexcept {
  if (status.isFatal()) return 0xFF;
  armgen::RegisterEntry& addressReg = base_->reg80();
  setShadowBits(addressReg, kAddressMask, address);
  Base::Reg80::flush(addressReg, status, 0);  // written only when the address changed
  armgen::RegisterEntry& commandReg = base_->reg84();
  // Code in bits 0-3, data in bits 16-23: code 2 with data 0xAB sets 0x00AB0002.
  setShadowBits(commandReg, 0x00FF000Fu, (code & 0xFu) | std::uint32_t{data} << 16);
  // Forced, because successive commands are often the same word, as in a sector read where only
  // the address moves; a write on change would drop the repeats.
  Base::Reg84::flush(commandReg, status, 1);
  armgen::RegisterEntry& result = base_->reg88();
  commandPoller_.poll(
      [&result](armgen::Status& s) noexcept {
        Base::Reg88::refresh(result, s);
        return result.shadow;
      },
      kCommandDone, 3, kTimeoutUs, atut::poller::kMaskedEquals, status);
  Base::Reg88::refresh(result, status);
  // The answer is in bits 16-23: 0x00BF0002 gives 0xBF. After a failed poll this is just what the
  // shadow holds, so callers must check the status before using it.
  return static_cast<std::uint8_t>(result.shadow >> 16);
}

// --- ZR9FlashController -------------------------------------------------------------------------

void ZR9FlashController::readSector(std::uint64_t address, std::uint8_t* buffer, armgen::Status& status) noexcept {
  if (!sectorOperationAllowed(address, buffer, status)) return;
  ZR9FlashAccess access(*base_, status, clocks_);
  const std::uint32_t start = narrowFlashAddress(address, status);
  // A flash that does not report itself ready is not read: its answers then are no data.
  const std::uint8_t flashStatus = access.command(kFlashStatus, 0, 0, status);
  // command() returns 0xFF once the status is fatal; testing for that first keeps the 0xFF from
  // being taken for a flash status.
  if (status.isNotFatal() && flashStatus != 0) nQOAPAL000::recordFailure(status, kFlashStatusBad, kSource, __LINE__);
  buffer[0] = access.command(kFlashReadByte, start, 0, status);
  atut::poller::PollTimer yieldTimer(*clocks_.tick,
                                     atut::poller::PollTimer::durationFor(*clocks_.tick, kYieldEveryUs));
  yieldTimer.start();
  // Stops at the first failure; the rest of the buffer is then left as the caller passed it.
  for (std::uint32_t i = 1; i < sectorSize() && status.isNotFatal(); ++i) {
    buffer[i] = access.command(kFlashReadByte, start + i, 0, status);
    if (yieldTimer.expired()) {
      clocks_.counter->delay(0);  // a long read gives up the processor now and then
      yieldTimer.start();
    }
  }
  armgen::Status closing;
  access.command(kFlashEnd, 0, 0, closing);
  status.merge(closing);
  access.end(status);
}

void ZR9FlashController::writeSector(std::uint64_t address, const std::uint8_t* buffer,
                                     armgen::Status& status) noexcept {
  if (!sectorOperationAllowed(address, buffer, status)) return;
  ZR9FlashAccess access(*base_, status, clocks_);
  const std::uint32_t start = narrowFlashAddress(address, status);
  access.command(kFlashWriteEnable, 0, 0, status);
  // Programming flash can only clear bits, so the sector is erased first. A failure from here on
  // can leave it erased or partly programmed.
  access.command(kFlashEraseSector, start, 0, status);
  access.command(kFlashProgramFirst, start, buffer[0], status);
  for (std::uint32_t i = 1; i < sectorSize() && status.isNotFatal(); ++i) {
    // Only the first program command carries the sector address; these pass 0 and a data byte, so
    // the bytes must go out in order without a gap.
    access.command(kFlashProgramNext, 0, buffer[i], status);
  }
  // Each closing command gets its own status, so a failed write disable does not keep the second
  // one from being sent.
  for (const std::uint32_t closingCommand : {kFlashWriteDisable, kFlashReady}) {
    armgen::Status closing;
    access.command(closingCommand, 0, 0, closing);
    status.merge(closing);
  }
  access.end(status);
}

void ZR9FlashController::checkStatus(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  ZR9FlashAccess access(*base_, status, clocks_);
  const std::uint8_t flashStatus = access.command(kFlashStatus, 0, 0, status);
  if (status.isNotFatal() && flashStatus != 0) nQOAPAL000::recordFailure(status, kFlashStatusBad, kSource, __LINE__);
  access.end(status);
}

void ZR9FlashController::checkIdentification(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  ZR9FlashAccess access(*base_, status, clocks_);
  const std::uint8_t first = access.command(kFlashIdentification1, 0, 0, status);
  const std::uint8_t second = access.command(kFlashIdentification2, 0, 0, status);
  armgen::Status closing;
  access.command(kFlashEnd, 0, 0, closing);
  status.merge(closing);
  if (status.isNotFatal()) {
    // The first mismatch decides: answers 0xBF and 0x00 give kFlashIdentification2Bad, while a
    // wrong first byte hides the second.
    if (first != kIdentification1) {
      nQOAPAL000::recordFailure(status, kFlashIdentification1Bad, kSource, __LINE__);
    } else if (second != kIdentification2) {
      nQOAPAL000::recordFailure(status, kFlashIdentification2Bad, kSource, __LINE__);
    }
  }
  access.end(status);
}

void ZR9FlashController::checkAll(armgen::Status& status) noexcept {
  checkStatus(status);
  checkIdentification(status);
  if (status.isFatal()) return;
  Base::Reg18::refresh(base_->reg18(), status);
  // The fault needs both flags: with bit 17 clear here, reg78 is not even read.
  if (status.isFatal() || (base_->reg18().shadow & kFaultBit18) == 0) return;
  Base::Reg78::refresh(base_->reg78(), status);
  if (status.isNotFatal() && (base_->reg78().shadow & kFaultBit78) != 0) {
    nQOAPAL000::recordFailure(status, kFlashFault, kSource, __LINE__);
  }
}

}  // namespace qozr9_driver
