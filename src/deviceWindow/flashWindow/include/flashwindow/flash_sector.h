// One erase sector of a flash device, cached: the cache holds what the driver reads and writes,
// the flash copy what the flash last held as far as the driver knows. A flush writes the whole
// flash copy, so only the flushed range's changes reach the flash; other changes stay pending.
// A write that fails never costs the stored bytes: the last good ones go back to the flash, and
// the cache's range takes them too, so nothing keeps a value the flash did not store. When even
// that fails, the sector keeps its last good bytes and pending changes and rewrites itself whole
// at its next flush or refresh.
#pragma once

#include <cstdint>

#include "devicewindow/device_window.h"
#include "qoapal/kernel/byte_vector.h"
#include "flashwindow/flash_controller.h"

namespace flashwindow {

inline constexpr std::int32_t kOutsideWindow = -240029;
inline constexpr std::int32_t kNullBuffer = -240031;
inline constexpr std::int32_t kSizeNotSectorMultiple = -240030;

class FlashSector final : public devicewindow::DeviceWindow {
 public:
  // Reads the sector; on failure the status holds the error and the sector must not be used.
  FlashSector(std::uint64_t sectorAddress, FlashController& controller,
              nQOAPALS100::tStatus& status) noexcept;

  // Offsets are relative to the sector start.
  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination, nQOAPALS100::tStatus& status) override;
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override;
  // Writes the sector when the range changed, when its flash is unknown, or always with force.
  void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override;
  // The flush of a window's walk: answers whether it wrote the sector, and then `replaced` (one
  // sector's worth, or null) holds the flash copy that the write replaced.
  bool flushKeeping(std::uint64_t offset, std::uint64_t size, bool force, std::uint8_t* replaced,
                    nQOAPALS100::tStatus& status) noexcept;
  // Writes `previous` (one sector's worth) back to the flash, with a status of its own; the flash
  // copy and the cache's range take its bytes, also when the write fails (the flash is then
  // unknown). A window undoes a flush that failed part-way so.
  void putBack(const std::uint8_t* previous, std::uint64_t offset, std::uint64_t size) noexcept;
  // The cache's range takes the flash copy's bytes: its pending changes are dropped.
  void forget(std::uint64_t offset, std::uint64_t size) noexcept;
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                      nQOAPALS100::tStatus& status) override;
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     nQOAPALS100::tStatus& status) override;
  // Re-reads the sector; only the range's cached bytes are replaced. A sector whose flash is
  // unknown is written whole first; when that fails the refresh fails and changes nothing.
  void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override;
  std::uint64_t getSize() const override { return sectorSize_; }

 private:
  bool rangeFits(std::uint64_t offset, std::uint64_t size, const void* buffer, bool needsBuffer,
                 nQOAPALS100::tStatus& status) const noexcept;

  FlashController* controller_;
  std::uint64_t address_;
  std::uint64_t sectorSize_;
  nQOAPAL000::ByteVector cache_;
  nQOAPAL000::ByteVector flashCopy_;
  // A putting back failed too: the flash holds bytes the sector does not know. Until a write of
  // the whole sector succeeds, nothing read from it is taken as the sector's.
  bool flashUnknown_ = false;
};

}  // namespace flashwindow
