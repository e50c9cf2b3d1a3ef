#include "flashwindow/flash_window.h"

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
  std::uint64_t index = offset / sectorSize;
  std::uint64_t inSector = offset & (sectorSize - 1);
  while (size != 0 && status.isNotFatal()) {
    const std::uint64_t rest = sectorSize - inSector;
    const std::uint64_t piece = size < rest ? size : rest;
    FlashSector* s = sector(index, status);
    if (s == nullptr) return;
    switch (op) {
      case Op::Read: s->read(inSector, piece, buffer, status); break;
      case Op::Write: s->write(buffer, inSector, piece, status); break;
      case Op::Flush: s->flush(inSector, piece, force, status); break;
      case Op::RefreshAndRead: s->refreshAndRead(inSector, piece, buffer, status); break;
      case Op::WriteAndFlush: s->writeAndFlush(buffer, inSector, piece, force, status); break;
      case Op::Refresh: s->refresh(inSector, piece, status); break;
    }
    if (buffer != nullptr) buffer += piece;
    size -= piece;
    inSector = 0;
    ++index;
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
