// A window over a MemoryAccessorInterface with a per-byte cache: each cell is unknown, dirty or clean.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "devicewindow/device_window.h"
#include "devicewindow/memory_accessor.h"

namespace devicewindow {

// Reads, writes, flushes and refreshes check the status, buffer and range first, then take mutex_
// and work through the protected and private helpers, which expect the lock to be held. The mutex
// is not recursive, so a helper or an override that called one of those public methods would lock
// it twice.
class MemoryWindow : public DeviceWindow {
 public:
  // A kUnknown cell holds a filler value that must not be handed out or written. kDirty means the
  // value has yet to reach the accessor; kClean means it came from the accessor or was written to
  // it.
  enum CellState : std::uint8_t { kUnknown = 0, kDirty = 1, kClean = 2 };
  struct Cell {
    std::uint8_t state;
    std::uint8_t value;
  };
  // Keeps the cache at two bytes per window byte, so a window of 0x20000 bytes has 0x40000 bytes
  // of cells.
  static_assert(sizeof(Cell) == 2);

  static constexpr std::int32_t kNullBuffer = -240031;
  static constexpr std::int32_t kOutOfRange = -240015;

  // The accessor is not owned and must outlive the window.
  MemoryWindow(MemoryAccessorInterface& accessor, nQOAPALS100::tStatus& status);

  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
            nQOAPALS100::tStatus& status) override;
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
             nQOAPALS100::tStatus& status) override;
  void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override;
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                      nQOAPALS100::tStatus& status) override;
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     nQOAPALS100::tStatus& status) override;
  // Overwrites dirty cells too: a write not yet flushed in the range is lost once its chunk has
  // been read.
  void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override;
  std::uint64_t getSize() const override { return size_; }

 protected:
  // Called with the lock held.
  virtual void copyValues(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination);
  virtual void storeValues(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size);
  // Writes clean cells as well as dirty ones, so unknown cells in the range must be loaded
  // beforehand.
  virtual void writeAllCells(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);
  virtual void writeDirtyRuns(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);
  virtual void reload(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);

 private:
  bool checkRange(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) const;
  bool checkBuffer(const void* buffer, nQOAPALS100::tStatus& status) const;
  void loadUnknown(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);
  void readRun(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);
  void writeRun(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);
  void flushLocked(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status);

  MemoryAccessorInterface& accessor_;
  // Set last in the constructor, after the cells exist, and unchanged from then on, which is why
  // the range check can read it without the lock.
  std::uint64_t size_ = 0;
  std::unique_ptr<Cell[]> cells_;
  std::mutex mutex_;
};

// An in-memory window of 0x20000 erased bytes, for simulated sessions.
class SimulatedDeviceWindow : public DeviceWindow {
 public:
  explicit SimulatedDeviceWindow(nQOAPALS100::tStatus& status);

  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
            nQOAPALS100::tStatus& status) override {
    window_.read(offset, size, destination, status);
  }
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
             nQOAPALS100::tStatus& status) override {
    window_.write(source, offset, size, status);
  }
  void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override {
    window_.flush(offset, size, force, status);
  }
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                      nQOAPALS100::tStatus& status) override {
    window_.refreshAndRead(offset, size, destination, status);
  }
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     nQOAPALS100::tStatus& status) override {
    window_.writeAndFlush(source, offset, size, force, status);
  }
  void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override {
    window_.refresh(offset, size, status);
  }
  std::uint64_t getSize() const override { return window_.getSize(); }

 private:
  // Declared before window_ because members are built in declaration order: the window's
  // constructor asks this accessor for its size and keeps a reference to it.
  MemoryAccessor accessor_;
  MemoryWindow window_;
};

}  // namespace devicewindow
