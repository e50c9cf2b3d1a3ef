/*
 * Converts between flash addresses and sector numbers and checks requests before a sector
 * operation. sectorOperationAllowed() relies on checkSectorStart(), which combines both
 * conversions. Failures are recorded in the caller's status, and a status that is already fatal
 * ends either check at once.
 */
#include "flashwindow/flash_controller.h"

#include "qoapal/kernel/component.h"

namespace flashwindow {
namespace {
constexpr const char* kSource = "controllers/flash/FlashController";
}  // namespace

std::uint64_t FlashController::sectorIndex(std::uint64_t address, armgen::Status& status) const noexcept {
  // An address equal to size_ passes: with 0x10000 bytes in sectors of 0x1000 it gives index 16,
  // which sectorAddress() then refuses.
  if (address > size_) {
    nQOAPAL000::recordFailure(status, kFlashRangeError, kSource, __LINE__);
    return kNoSector;
  }
  return address / sectorSize_;
}

std::uint64_t FlashController::sectorAddress(std::uint64_t index, armgen::Status& status) const noexcept {
  if (index >= size_ / sectorSize_) {
    nQOAPAL000::recordFailure(status, kFlashRangeError, kSource, __LINE__);
    return kNoSector;
  }
  return index * sectorSize_;
}

void FlashController::checkSectorStart(std::uint64_t address, armgen::Status& status) const noexcept {
  if (status.isFatal()) return;
  const std::uint64_t index = sectorIndex(address, status);
  if (status.isFatal()) return;
  const std::uint64_t start = sectorAddress(index, status);
  // Converting to an index rounds down, so 0x1800 comes back as 0x1000 and is refused as not being
  // a sector start.
  if (status.isNotFatal() && start != address) nQOAPAL000::recordFailure(status, kFlashRangeError, kSource, __LINE__);
}

bool FlashController::sectorOperationAllowed(std::uint64_t address, const void* buffer,
                                             armgen::Status& status) const noexcept {
  if (status.isFatal()) return false;
  if (buffer == nullptr) {
    nQOAPAL000::recordFailure(status, kFlashNullBuffer, kSource, __LINE__);
    return false;
  }
  checkSectorStart(address, status);
  return status.isNotFatal();
}

}  // namespace flashwindow
