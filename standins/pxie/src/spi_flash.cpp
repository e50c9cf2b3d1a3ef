#include "spi_flash.h"

#include <cstring>

namespace standin::pxie {

namespace {
constexpr std::uint8_t kBusy = 0x01;
constexpr std::uint8_t kWriteEnableLatch = 0x02;
constexpr std::uint8_t kBlockProtection = 0x1C;
}  // namespace

SpiFlash::SpiFlash(const std::filesystem::path& file, const std::optional<std::vector<std::uint8_t>>& seed,
                   const ChipKnobs& knobs)
    : knobs_(knobs), file_(file, kSize, seed), array_(file_.data()) {}

SpiFlash::Result SpiFlash::transaction(std::uint8_t command, std::uint32_t address, std::uint8_t data,
                                       bool writeProtectHigh) {
  Result result;
  const bool statusWriteEnabled = statusWriteEnabled_;
  statusWriteEnabled_ = false;
  if (command == 0x05) {
    const bool busy = knobs_.spiBusyReads > 0 && busyReads_ > 0;
    if (busyReads_ > 0) --busyReads_;
    result.data = static_cast<std::uint8_t>((status_ & ~kBusy) | (busy ? kBusy : 0));
    return result;
  }
  if (busyReads_ > 0) {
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
        array_[address] &= data;
        busyReads_ = knobs_.spiBusyReads;
      } else {
        std::memset(array_ + (address & ~(kSectorSize - 1)), 0xFF, kSectorSize);
        busyReads_ = knobs_.spiBusyReads;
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
