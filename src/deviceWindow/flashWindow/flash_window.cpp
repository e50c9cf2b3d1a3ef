#include "flashwindow/flash_window.h"

#include <cstring>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"

namespace flashwindow {
namespace {

constexpr const char* kSource = "deviceWindow/flashWindow/FlashWindow";

}  // namespace

FlashWindow::FlashWindow(FlashController& controller, nQOAPALS100::tStatus& status) noexcept
    : DeviceWindow(nQOAPAL000::kDriverComponent), controller_(&controller) {
  if (status.isFatal()) return;
  mutex_.create(status);
  if (status.isFatal()) return;
  const std::uint64_t sectorSize = controller.sectorSize();
  if (sectorSize == 0 || controller.size() % sectorSize != 0) {
    nQOAPAL000::recordFailure(status, kSizeNotSectorMultiple, kSource, __LINE__);
    return;
  }
  const std::uint64_t count = controller.size() / sectorSize;
  auto* table = static_cast<FlashSector**>(nQOAPAL000::allocate(count * sizeof(FlashSector*), status));
  if (table == nullptr) return;
  for (std::uint64_t i = 0; i < count; ++i) table[i] = nullptr;
  sectors_ = table;
  sectorCount_ = count;
}

FlashWindow::~FlashWindow() {
  for (std::uint64_t i = 0; i < sectorCount_; ++i) nQOAPAL000::destroyObject(sectors_[i]);
  nQOAPAL000::freeBlock(sectors_);
}

bool FlashWindow::sectorCached(std::uint64_t index) const noexcept {
  return index < sectorCount_ && sectors_[index] != nullptr;
}

bool FlashWindow::rangeFits(std::uint64_t offset, std::uint64_t size, const void* buffer, bool needsBuffer,
                            nQOAPALS100::tStatus& status) const noexcept {
  if (status.isFatal()) return false;
  if (sectors_ == nullptr || !devicewindow::rangeFits(offset, size, controller_->size())) {
    nQOAPAL000::recordFailure(status, kOutsideWindow, kSource, __LINE__);
    return false;
  }
  if (needsBuffer && buffer == nullptr) {
    nQOAPAL000::recordFailure(status, kNullBuffer, kSource, __LINE__);
    return false;
  }
  return true;
}

FlashSector* FlashWindow::sector(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  if (sectors_[index] != nullptr) return sectors_[index];
  const std::uint64_t address = controller_->sectorAddress(index, status);
  FlashSector* created = nQOAPAL000::createObject<FlashSector>(status, address, *controller_, status);
  if (created == nullptr) return nullptr;
  if (status.isFatal()) {
    // Its bytes are unknown: dropped, so the next access reads the sector again and nothing of it
    // is ever written back.
    nQOAPAL000::destroyObject(created);
    return nullptr;
  }
  sectors_[index] = created;
  return created;
}

void FlashWindow::walk(Op op, std::uint64_t offset, std::uint64_t size, std::uint8_t* buffer, bool force,
                       nQOAPALS100::tStatus& status) noexcept {
  const std::uint64_t sectorSize = controller_->sectorSize();
  const std::uint64_t first = offset / sectorSize;
  const std::uint64_t firstOffset = offset & (sectorSize - 1);
  const bool writes = op == Op::Flush || op == Op::WriteAndFlush;
  // A flush of several sectors stands or falls as one: a storage map spans sectors, and one that
  // failed part-way must not leave new bytes in some of them beside old ones in others. Each
  // written sector's former flash copy is kept until the walk is through.
  const std::uint64_t pieces = size == 0 ? 0 : (firstOffset + size - 1) / sectorSize + 1;
  nQOAPAL000::ByteVector replaced, written;
  if (writes) {
    replaced.reserve(pieces * sectorSize, status);
    written.reserve(pieces, status);
    if (status.isFatal()) return;
    std::memset(written.data(), 0, pieces);
  }

  std::uint64_t remaining = size;
  std::uint64_t inSector = firstOffset;
  for (std::uint64_t i = 0; remaining != 0 && status.isNotFatal(); ++i) {
    const std::uint64_t rest = sectorSize - inSector;
    const std::uint64_t piece = remaining < rest ? remaining : rest;
    FlashSector* s = sector(first + i, status);
    if (s == nullptr) break;
    std::uint8_t* formerCopy = writes ? replaced.data() + i * sectorSize : nullptr;
    switch (op) {
      case Op::Read: s->read(inSector, piece, buffer, status); break;
      case Op::Write: s->write(buffer, inSector, piece, status); break;
      case Op::Flush: written.data()[i] = s->flushKeeping(inSector, piece, force, formerCopy, status); break;
      case Op::RefreshAndRead: s->refreshAndRead(inSector, piece, buffer, status); break;
      case Op::WriteAndFlush:
        s->write(buffer, inSector, piece, status);
        written.data()[i] = s->flushKeeping(inSector, piece, force, formerCopy, status);
        break;
      case Op::Refresh: s->refresh(inSector, piece, status); break;
    }
    if (buffer != nullptr) buffer += piece;
    remaining -= piece;
    inSector = 0;
  }
  if (!writes || status.isNotFatal()) return;

  // Undo: the sectors written before the failure take back what they held (the failing one has
  // done so itself), and the sectors after it forget their part of the range, so the whole range
  // serves what the flash held. A sector whose flash could not be put back stays, with its last
  // good bytes and the changes pending elsewhere in it, and rewrites itself whole at its next
  // flush: dropping it would lose those changes, and reading it again would take unknown bytes.
  inSector = firstOffset;
  remaining = size;
  for (std::uint64_t i = 0; i < pieces; ++i) {
    const std::uint64_t rest = sectorSize - inSector;
    const std::uint64_t piece = remaining < rest ? remaining : rest;
    FlashSector* s = sectors_[first + i];
    if (s != nullptr && written.data()[i] != 0) {
      s->putBack(replaced.data() + i * sectorSize, inSector, piece);
    } else if (s != nullptr) {
      s->forget(inSector, piece);
    }
    remaining -= piece;
    inSector = 0;
  }
}

void FlashWindow::read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                       nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, destination, true, status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  walk(Op::Read, offset, size, destination, false, status);
}

void FlashWindow::write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                        nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, source, true, status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  walk(Op::Write, offset, size, const_cast<std::uint8_t*>(source), false, status);
}

void FlashWindow::flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, nullptr, false, status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  walk(Op::Flush, offset, size, nullptr, force, status);
}

void FlashWindow::refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                                 nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, destination, true, status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  walk(Op::RefreshAndRead, offset, size, destination, false, status);
}

void FlashWindow::writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                                nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, source, true, status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  walk(Op::WriteAndFlush, offset, size, const_cast<std::uint8_t*>(source), force, status);
}

void FlashWindow::refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  if (!rangeFits(offset, size, nullptr, false, status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  walk(Op::Refresh, offset, size, nullptr, false, status);
}

}  // namespace flashwindow
