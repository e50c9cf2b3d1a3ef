/*
 * Serves reads and writes from a cell per byte and goes to the accessor only for what the cells
 * cannot answer. Reads load the unknown runs of their range and then copy from the cells; writes
 * change cells alone, and a flush carries them to the accessor. Transfers pass through readRun and
 * writeRun, which also set the cell states, inside a begin/end access pair opened by their
 * callers. A status that already holds an error stops a call before it takes the lock.
 */
#include "devicewindow/memory_window.h"

#include <new>

#include "qoapal/status.h"

namespace devicewindow {
namespace {
constexpr const char* kComponent = "qozr9";
// Runs move through the accessor in chunks of this many bytes.
constexpr std::uint64_t kChunk = 512;
}  // namespace

MemoryWindow::MemoryWindow(MemoryAccessorInterface& accessor, nQOAPALS100::tStatus& status)
    : accessor_(accessor) {
  const std::uint64_t size = accessor.getSize();
  // An accessor without bytes leaves a window of size 0 with no cells, and this is not reported as
  // an error.
  if (size == 0) return;
  cells_.reset(new (std::nothrow) Cell[size]);
  if (!cells_) {
    status.setCodeIfMoreSevere(-52000, kComponent, __FILE__, __LINE__);
    return;
  }
  for (std::uint64_t i = 0; i < size; ++i) cells_[i] = Cell{kUnknown, 0xFF};
  size_ = size;
}

bool MemoryWindow::checkRange(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) const {
  if (rangeFits(offset, size, size_)) return true;
  status.setCodeIfMoreSevere(kOutOfRange, kComponent, __FILE__, __LINE__);
  return false;
}

bool MemoryWindow::checkBuffer(const void* buffer, nQOAPALS100::tStatus& status) const {
  if (buffer != nullptr) return true;
  status.setCodeIfMoreSevere(kNullBuffer, kComponent, __FILE__, __LINE__);
  return false;
}

void MemoryWindow::readRun(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  std::uint8_t chunk[kChunk];
  for (std::uint64_t done = 0; done < size && status.code >= 0;) {
    // The last chunk takes what is left: a run of 1200 bytes moves as 512, 512 and 176.
    const std::uint64_t n = size - done < kChunk ? size - done : kChunk;
    accessor_.read(offset + done, n, chunk, status);
    // Cells are stored only after their chunk was read, so a failed chunk and those behind it keep
    // their earlier state and value.
    if (status.code < 0) break;
    for (std::uint64_t i = 0; i < n; ++i) cells_[offset + done + i] = Cell{kClean, chunk[i]};
    done += n;
  }
}

void MemoryWindow::writeRun(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  std::uint8_t chunk[kChunk];
  for (std::uint64_t done = 0; done < size && status.code >= 0;) {
    const std::uint64_t n = size - done < kChunk ? size - done : kChunk;
    for (std::uint64_t i = 0; i < n; ++i) chunk[i] = cells_[offset + done + i].value;
    accessor_.write(chunk, offset + done, n, status);
    // Taken before the cells are updated, because a failed chunk may have reached the memory in
    // part. If the second chunk of a 1200-byte run fails, cells 0-511 are clean, 512-1023 unknown
    // and 1024-1199 still dirty.
    const bool failed = status.code < 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      Cell& cell = cells_[offset + done + i];
      // A cell whose write failed is unknown again; cells never tried keep their state.
      cell = failed ? Cell{kUnknown, 0xFF} : Cell{kClean, cell.value};
    }
    done += n;
  }
}

void MemoryWindow::loadUnknown(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  const std::uint64_t end = offset + size;
  std::uint64_t i = offset;
  while (i < end && cells_[i].state != kUnknown) ++i;
  // With nothing unknown, which includes an empty range, the accessor is not even opened for
  // reading.
  if (i == end) return;
  accessor_.beginReadAccess(status);
  while (i < end && status.code >= 0) {
    std::uint64_t runEnd = i;
    while (runEnd < end && cells_[runEnd].state == kUnknown) ++runEnd;
    readRun(i, runEnd - i, status);
    i = runEnd;
    while (i < end && cells_[i].state != kUnknown) ++i;
  }
  // The access is ended even after a failed begin or read, with a status of its own that is merged
  // afterwards, so errors from both sides are taken into account.
  nQOAPALS100::tStatus endStatus;
  accessor_.endReadAccess(endStatus);
  status.merge(endStatus);
}

void MemoryWindow::copyValues(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination) {
  for (std::uint64_t i = 0; i < size; ++i) destination[i] = cells_[offset + i].value;
}

void MemoryWindow::storeValues(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size) {
  for (std::uint64_t i = 0; i < size; ++i) {
    Cell& cell = cells_[offset + i];
    // A known cell that already holds the byte keeps its state, so rewriting a clean value causes
    // no later write. An unknown cell becomes dirty even for 0xFF, since its 0xFF is only filler.
    if (cell.state != kUnknown && cell.value == source[i]) continue;
    cell = Cell{kDirty, source[i]};
  }
}

void MemoryWindow::writeAllCells(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  accessor_.beginWriteAccess(status);
  writeRun(offset, size, status);
  nQOAPALS100::tStatus endStatus;
  accessor_.endWriteAccess(endStatus);
  status.merge(endStatus);
}

void MemoryWindow::writeDirtyRuns(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  const std::uint64_t end = offset + size;
  std::uint64_t i = offset;
  while (i < end && cells_[i].state != kDirty) ++i;
  if (i == end) return;
  accessor_.beginWriteAccess(status);
  // The status needs no test here: after a failure writeRun returns at once, and the remaining
  // runs stay dirty for a later flush.
  while (i < end) {
    std::uint64_t runEnd = i;
    while (runEnd < end && cells_[runEnd].state == kDirty) ++runEnd;
    writeRun(i, runEnd - i, status);
    i = runEnd;
    while (i < end && cells_[i].state != kDirty) ++i;
  }
  nQOAPALS100::tStatus endStatus;
  accessor_.endWriteAccess(endStatus);
  status.merge(endStatus);
}

void MemoryWindow::reload(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  accessor_.beginReadAccess(status);
  readRun(offset, size, status);
  nQOAPALS100::tStatus endStatus;
  accessor_.endReadAccess(endStatus);
  status.merge(endStatus);
}

void MemoryWindow::flushLocked(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) {
  // A forced flush writes the value of all cells in the range, so the filler in unknown ones must
  // first be replaced by real bytes. If that load fails nothing is written, and dirty cells stay
  // dirty.
  loadUnknown(offset, size, status);
  if (status.code < 0) return;
  if (force) writeAllCells(offset, size, status);
  else writeDirtyRuns(offset, size, status);
}

void MemoryWindow::read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                        nQOAPALS100::tStatus& status) {
  // The range check comes before any offset + size in the helpers, so their end cannot wrap round.
  if (status.code < 0 || !checkBuffer(destination, status) || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  loadUnknown(offset, size, status);
  if (status.code < 0) return;
  copyValues(offset, size, destination);
}

void MemoryWindow::write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                         nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkBuffer(source, status) || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  storeValues(source, offset, size);
}

void MemoryWindow::flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  flushLocked(offset, size, force, status);
}

void MemoryWindow::refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                                  nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkBuffer(destination, status) || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  // Reads the range again whatever the cell states are. On failure the destination is left
  // untouched, though chunks read before the error are already in the cells.
  reload(offset, size, status);
  if (status.code < 0) return;
  copyValues(offset, size, destination);
}

void MemoryWindow::writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                                 nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkBuffer(source, status) || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  // Storing first leaves no unknown cell in the range, so the flush has nothing to load. Without
  // force, bytes that were clean and equal are not written again.
  storeValues(source, offset, size);
  flushLocked(offset, size, force, status);
}

void MemoryWindow::refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  reload(offset, size, status);
}

SimulatedDeviceWindow::SimulatedDeviceWindow(nQOAPALS100::tStatus& status)
    : accessor_(status), window_(accessor_, status) {}

}  // namespace devicewindow
