/*
 * Carries out one flash command per transaction call on a file-backed array, with knobs that can
 * stretch, hang or fail an operation. A program or erase that works changes the array at once and
 * then starts a busy period, during which only status reads are answered. To get there a driver
 * sends 0x50, then 0x01 with the protection bits clear, then 0x06, because block protection is set
 * at the start and a status write clears the latch.
 */
#include "spi_flash.h"

#include <cstring>
#include <utility>

namespace standin::pxie {

namespace {
constexpr std::uint8_t kBusy = 0x01;
constexpr std::uint8_t kWriteEnableLatch = 0x02;
constexpr std::uint8_t kBlockProtection = 0x1C;
}  // namespace

SpiFlash::SpiFlash(const std::filesystem::path& file, const std::optional<std::vector<std::uint8_t>>& seed,
                   const ChipKnobs& knobs, ModuleClock clock)
    : knobs_(knobs), clock_(std::move(clock)), file_(file, kSize, seed), array_(file_.data()) {
  armFailure();
}

void SpiFlash::armFailure() {
  failing_ = knobs_.spiFail;
  operationsToFailure_ = knobs_.spiFailAt;
}

bool SpiFlash::failsNow(FlashFailure operation) {
  // Counts only operations of the chosen kind. With spiFailAt 3 the first two pass and the third
  // fails; the count then rests at 0, so later ones pass.
  if (failing_ != operation || operationsToFailure_ == 0) return false;
  return --operationsToFailure_ == 0;
}

// Busy for a time, as a chip is: a driver that was descheduled past its poll's deadline reads
// what a real chip would show by then.
bool SpiFlash::busyNow() {
  if (!busy_) return false;
  if (hung_ || knobs_.spiBusyStuck) return true;
  if (busyReadsLeft_ == 0 || clock_() >= busyUntil_) busy_ = false;
  return busy_;
}

void SpiFlash::startBusy() {
  busyReadsLeft_ = knobs_.spiBusyReads;
  busyUntil_ = clock_() + std::chrono::microseconds(knobs_.spiBusyMicroseconds);
  busy_ = knobs_.spiBusyStuck || (busyReadsLeft_ > 0 && knobs_.spiBusyMicroseconds > 0);
}

SpiFlash::Result SpiFlash::transaction(std::uint8_t command, std::uint32_t address, std::uint8_t data,
                                       bool writeProtectHigh) {
  Result result;
  // Taken and cleared up front, so any command between 0x50 and 0x01, even a status read, cancels
  // the permission.
  const bool statusWriteEnabled = statusWriteEnabled_;
  statusWriteEnabled_ = false;
  if (command == 0x05) {
    const bool busy = busyNow();
    // With spiBusyReads 2, two status reads show busy and the third shows ready, unless the time
    // ends it sooner.
    if (busy && busyReadsLeft_ > 0) --busyReadsLeft_;
    result.data = static_cast<std::uint8_t>((status_ & ~kBusy) | (busy ? kBusy : 0));
    return result;
  }
  if (busyNow()) {
    result.note = "flash busy: command ignored";
    return result;
  }
  const bool writable = (status_ & kWriteEnableLatch) && (status_ & kBlockProtection) == 0 && writeProtectHigh;
  switch (command) {
    case 0x03:
      result.data = address < kSize ? array_[address] : 0xFF;
      break;
    case 0x06:
      if (!knobs_.spiWelStuckOff) status_ |= kWriteEnableLatch;
      break;
    case 0x02:
    case 0x20:
      if (!writable || address >= kSize) {
        result.note = std::string(command == 0x02 ? "program" : "erase") + " refused: " +
                      (!(status_ & kWriteEnableLatch) ? "write enable latch clear"
                       : (status_ & kBlockProtection) ? "block protection set"
                       : !writeProtectHigh            ? "write-protect line low"
                                                      : "address outside the flash");
      } else if (command == 0x02) {
        // A failing program leaves its byte as it was; a failing erase has already erased.
        hung_ = failsNow(FlashFailure::Program);
        // Programming can only clear bits: 0x3C over 0xF0 leaves 0x30, so a byte must first be
        // erased to 0xFF to take any value.
        if (!hung_) array_[address] &= data;
        startBusy();
      } else {
        // The whole sector goes: address 0x12345 erases 0x12000-0x12FFF.
        std::memset(array_ + (address & ~(kSectorSize - 1)), 0xFF, kSectorSize);
        hung_ = failsNow(FlashFailure::Erase);
        startBusy();
      }
      if (hung_) {
        // startBusy can leave busy_ false when its knobs are 0, but a hung operation must stay
        // busy.
        busy_ = true;
        result.note = std::string(command == 0x02 ? "program" : "erase") +
                      " fails (knob spi-fail): busy until the write-protect line goes low";
      }
      status_ &= static_cast<std::uint8_t>(~kWriteEnableLatch);
      break;
    case 0x50:
      statusWriteEnabled_ = true;
      break;
    case 0x01:
      if (statusWriteEnabled) {
        status_ = static_cast<std::uint8_t>((status_ & ~kBlockProtection) | (data & kBlockProtection));
      } else {
        result.note = "status write refused: not right after 0x50";
      }
      status_ &= static_cast<std::uint8_t>(~kWriteEnableLatch);
      break;
    default:
      result.note = "unknown flash command";
      break;
  }
  return result;
}

}  // namespace standin::pxie
