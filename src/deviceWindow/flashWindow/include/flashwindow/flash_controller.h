// A flash device read and written one erase sector at a time: the base of the module's FPGA
// flash and the timing chip's SPI NOR flash, under the flash windows.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"

namespace flashwindow {

// An address or index outside the device, or an address that is not a sector start.
inline constexpr std::int32_t kFlashRangeError = -240029;
// A sector operation without a buffer.
inline constexpr std::int32_t kFlashNullBuffer = -240031;
inline constexpr std::uint64_t kNoSector = ~std::uint64_t{0};

class FlashController {
 public:
  // The sector size is a power of two.
  FlashController(std::uint64_t size, std::uint64_t sectorSize) noexcept : size_(size), sectorSize_(sectorSize) {}
  virtual ~FlashController() = default;
  FlashController(const FlashController&) = delete;
  FlashController& operator=(const FlashController&) = delete;

  // One whole sector starting at `address`, which must be a sector start.
  virtual void readSector(std::uint64_t address, std::uint8_t* buffer, armgen::Status& status) noexcept = 0;
  virtual void writeSector(std::uint64_t address, const std::uint8_t* buffer, armgen::Status& status) noexcept = 0;

  std::uint64_t size() const noexcept { return size_; }
  std::uint64_t sectorSize() const noexcept { return sectorSize_; }

  // address / sector size for addresses up to the device size; beyond it -240029 and all ones.
  std::uint64_t sectorIndex(std::uint64_t address, armgen::Status& status) const noexcept;
  // index × sector size for indexes below the sector count; otherwise -240029 and all ones.
  std::uint64_t sectorAddress(std::uint64_t index, armgen::Status& status) const noexcept;
  // -240029 unless the address is the start of a sector of the device.
  void checkSectorStart(std::uint64_t address, armgen::Status& status) const noexcept;

 protected:
  // The common checks of a sector operation: a good status, a buffer and a sector start.
  bool sectorOperationAllowed(std::uint64_t address, const void* buffer, armgen::Status& status) const noexcept;

 private:
  std::uint64_t size_;
  std::uint64_t sectorSize_;
};

}  // namespace flashwindow
