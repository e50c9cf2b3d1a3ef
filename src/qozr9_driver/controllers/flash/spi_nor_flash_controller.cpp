/*
 * Reads and rewrites whole sectors of a SPI NOR flash with single-byte commands. A write lifts the
 * protection, erases the sector, programs it byte by byte and restores the protection. Because the
 * chip works on its own after an erase or program command, the steps are separated by polls of its
 * status register, through waitForWriteEnable and waitUntilClear. The caller's status runs through
 * the sequence, and a fatal one stops further erasing and programming.
 */
#include "qozr9_driver/controllers/flash/spi_nor_flash_controller.h"

namespace qozr9_driver {
namespace {
using Outputs = qozr9_driver_codegen::DO;

enum Opcode : std::uint8_t {
  kWriteStatus = 0x01,
  kProgram = 0x02,
  kRead = 0x03,
  kReadStatus = 0x05,
  kWriteEnable = 0x06,
  kEraseSector = 0x20,
  kEnableStatusWrite = 0x50,
};
constexpr std::uint8_t kOpcodeBits = 8, kAddressBits = 24;
constexpr std::uint8_t kBusy = 0x01, kWriteEnableLatch = 0x02;
constexpr std::uint8_t kAllBlocksProtected = 0x0C, kNoBlockProtected = 0x00;
constexpr std::uint32_t kWriteProtectOutput = 1u << 7;  // 1: the flash may be written
}  // namespace

SpiNorFlashController::SpiNorFlashController(brakmoTools::SpiTransactionPort& spi, Outputs& outputs,
                                             ControllerClocks clocks, std::int32_t timeoutCode) noexcept
    : FlashController(kSize, kSectorSize),
      spi_(&spi),
      outputs_(&outputs),
      poller_({1, 10, timeoutCode, nullptr}, *clocks.counter, atut::poller::Pause::spin) {}

void SpiNorFlashController::readSector(std::uint64_t address, std::uint8_t* buffer, armgen::Status& status) noexcept {
  if (!sectorOperationAllowed(address, buffer, status)) return;
  // A busy chip ignores reads and answers 0xFF: those bytes must not pass for the sector's.
  waitUntilNotBusy(status);
  for (std::uint64_t i = 0; i < sectorSize(); ++i) {
    // Once the status turns fatal the rest of the buffer is filled with zeros, so the caller has
    // to check the status before using it.
    buffer[i] = status.isNotFatal()
                    ? spi_->readByte(kRead, kOpcodeBits, static_cast<std::uint32_t>(address + i), kAddressBits, status)
                    : 0;
  }
}

void SpiNorFlashController::writeSector(std::uint64_t address, const std::uint8_t* buffer,
                                        armgen::Status& status) noexcept {
  if (!sectorOperationAllowed(address, buffer, status)) return;
  // From here on there is no early return, so that protect below is reached after a failure too.
  unprotect(status);
  checkSectorStart(address, status);
  waitUntilReady(status);
  waitForWriteEnable(status);
  if (status.isNotFatal()) {
    // Programming NOR flash can only turn ones into zeros, so the sector is erased to 0xFF first.
    // A failure after this point leaves it erased or partly programmed.
    spi_->sendCommandAndAddress(kEraseSector, kOpcodeBits, static_cast<std::uint32_t>(address), kAddressBits, status);
  }
  waitUntilReady(status);
  for (std::uint64_t i = 0; i < sectorSize() && status.isNotFatal(); ++i) {
    // The chip drops its write-enable latch after an erase or program, so the latch is set again
    // for each byte.
    waitForWriteEnable(status);
    if (status.isFatal()) break;
    spi_->writeByte(kProgram, kOpcodeBits, static_cast<std::uint32_t>(address + i), kAddressBits, buffer[i], status);
    waitUntilReady(status);
  }
  // A separate status lets the protection be restored even when the write has failed; the merge
  // then reports a failure of either.
  armgen::Status protection;
  protect(protection);
  status.merge(protection);
}

void SpiNorFlashController::protect(armgen::Status& status) noexcept {
  setWriteProtectOutput(false, status);
  writeStatusRegister(kAllBlocksProtected, status);
}

// The output goes high last, and not at all if the status register could not be written.
void SpiNorFlashController::unprotect(armgen::Status& status) noexcept {
  writeStatusRegister(kNoBlockProtected, status);
  setWriteProtectOutput(true, status);
}

void SpiNorFlashController::writeStatusRegister(std::uint8_t value, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  // The chip accepts a status register write only straight after this enabling command, so nothing
  // may be sent between the two.
  spi_->sendCommand(kEnableStatusWrite, kOpcodeBits, status);
  if (status.isFatal()) return;
  spi_->sendCommandAndByte(kWriteStatus, kOpcodeBits, value, status);
}

void SpiNorFlashController::setWriteProtectOutput(bool writable, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& output = outputs_->outputRegister();
  setShadowBits(output, kWriteProtectOutput, writable ? kWriteProtectOutput : 0);
  Outputs::OutputRegister::flush(output, status, 1);  // written through
}

std::uint8_t SpiNorFlashController::readStatus(armgen::Status& status) noexcept {
  return spi_->readByte(kReadStatus, kOpcodeBits, 0, 0, status);
}

void SpiNorFlashController::waitForWriteEnable(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  spi_->sendCommand(kWriteEnable, kOpcodeBits, status);
  // Polls until the latch reads back set, since a program or erase sent without it would be
  // ignored.
  poller_.poll([this](armgen::Status& s) noexcept { return std::uint32_t{readStatus(s)}; }, 0, kWriteEnableLatch,
               kPollTimeoutUs, atut::poller::kAnyBitSet, status);
}

// Waiting for the latch as well as the busy bit shows that the chip has ended the write cycle, and
// waitForWriteEnable then cannot mistake an old latch for a new one.
void SpiNorFlashController::waitUntilReady(armgen::Status& status) noexcept {
  waitUntilClear(kBusy | kWriteEnableLatch, status);
}

void SpiNorFlashController::waitUntilNotBusy(armgen::Status& status) noexcept { waitUntilClear(kBusy, status); }

void SpiNorFlashController::waitUntilClear(std::uint8_t bits, armgen::Status& status) noexcept {
  poller_.poll([this](armgen::Status& s) noexcept { return std::uint32_t{readStatus(s)}; }, 0, bits, kPollTimeoutUs,
               atut::poller::kNoBitSet, status);
}

}  // namespace qozr9_driver
