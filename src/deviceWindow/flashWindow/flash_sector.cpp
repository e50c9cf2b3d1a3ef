#include "flashwindow/flash_sector.h"

#include <cstring>

#include "qoapal/kernel/component.h"

namespace flashwindow {
namespace {

constexpr const char* kSource = "deviceWindow/flashWindow/FlashSector";

}  // namespace

FlashSector::FlashSector(std::uint64_t sectorAddress, FlashController& controller,
                         nQOAPALS100::tStatus& status) noexcept
    : DeviceWindow(nQOAPAL000::kDriverComponent),
      controller_(&controller),
      address_(sectorAddress),
      sectorSize_(controller.sectorSize()),
      cache_(sectorSize_, status),
      flashCopy_(sectorSize_, status) {
  if (status.isFatal()) return;
  controller_->checkSectorStart(address_, status);
  controller_->readSector(address_, flashCopy_.data(), status);
  if (status.isNotFatal()) std::memcpy(cache_.data(), flashCopy_.data(), sectorSize_);
}

bool FlashSector::rangeFits(std::uint64_t offset, std::uint64_t size, const void* buffer, bool needsBuffer,
                            nQOAPALS100::tStatus& status) const noexcept {
  if (status.isFatal()) return false;
  if (!devicewindow::rangeFits(offset, size, sectorSize_)) {
    nQOAPAL000::recordFailure(status, kOutsideWindow, kSource, __LINE__);
    return false;
  }
  if (needsBuffer && buffer == nullptr) {
    nQOAPAL000::recordFailure(status, kNullBuffer, kSource, __LINE__);
    return false;
  }
  return true;
}

void FlashSector::read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                       nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, destination, true, status)) return;
  std::memcpy(destination, cache_.data() + offset, size);
}

void FlashSector::write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                        nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, source, true, status)) return;
  std::memcpy(cache_.data() + offset, source, size);
}

void FlashSector::flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) {
  flushKeeping(offset, size, force, nullptr, status);
}

bool FlashSector::flushKeeping(std::uint64_t offset, std::uint64_t size, bool force, std::uint8_t* replaced,
                               nQOAPALS100::tStatus& status) noexcept {
  if (!rangeFits(offset, size, nullptr, false, status)) return false;
  const bool changed = std::memcmp(cache_.data() + offset, flashCopy_.data() + offset, size) != 0;
  // A flash whose putting back failed holds unknown bytes: the whole sector is rewritten.
  if (!changed && !force && !flashUnknown_) return false;
  // Only the range moves into the flash copy: changes elsewhere in the sector stay pending. The
  // sector is written from a copy that is taken over only once the write succeeded.
  nQOAPAL000::ByteVector next(sectorSize_, status);
  if (status.isFatal()) return false;
  std::memcpy(next.data(), flashCopy_.data(), sectorSize_);
  std::memcpy(next.data() + offset, cache_.data() + offset, size);
  controller_->writeSector(address_, next.data(), status);
  if (status.isFatal()) {
    // The sector may be erased or half programmed: its last good bytes go back.
    putBack(flashCopy_.data(), offset, size);
    return false;
  }
  if (replaced != nullptr) std::memcpy(replaced, flashCopy_.data(), sectorSize_);
  std::memcpy(flashCopy_.data() + offset, next.data() + offset, size);
  flashUnknown_ = false;
  return true;
}

void FlashSector::putBack(const std::uint8_t* previous, std::uint64_t offset, std::uint64_t size) noexcept {
  nQOAPALS100::tStatus own;
  controller_->writeSector(address_, previous, own);
  flashUnknown_ = own.isFatal();
  if (previous != flashCopy_.data()) std::memcpy(flashCopy_.data(), previous, sectorSize_);
  forget(offset, size);
}

void FlashSector::forget(std::uint64_t offset, std::uint64_t size) noexcept {
  std::memcpy(cache_.data() + offset, flashCopy_.data() + offset, size);
}

void FlashSector::refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, nullptr, false, status)) return;
  // What a flash of unknown bytes answers is not the sector's: its last good bytes go back first,
  // and only a flash that took them is read.
  if (flashUnknown_) {
    controller_->writeSector(address_, flashCopy_.data(), status);
    if (status.isFatal()) return;
    flashUnknown_ = false;
  }
  // Read aside: a failed read must not leave unknown bytes in the flash copy, which a later
  // flush would write back.
  nQOAPAL000::ByteVector fresh(sectorSize_, status);
  if (status.isFatal()) return;
  controller_->readSector(address_, fresh.data(), status);
  if (status.isFatal()) return;
  std::memcpy(flashCopy_.data(), fresh.data(), sectorSize_);
  std::memcpy(cache_.data() + offset, flashCopy_.data() + offset, size);
}

void FlashSector::refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                                 nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, destination, true, status)) return;
  refresh(offset, size, status);
  read(offset, size, destination, status);
}

void FlashSector::writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                                nQOAPALS100::tStatus& status) {
  write(source, offset, size, status);
  flush(offset, size, force, status);
}

}  // namespace flashwindow
