// The timing chip's SPI NOR flash (0x20000 bytes, 4 KB sectors) through the configuration port's
// SPI transactions. It stays write-protected, by its status register and the write-protect
// output (DO 0x04 bit 7), outside a sector write.
#pragma once

#include <cstdint>

#include "atut/poller/poller.h"
#include "brakmoTools/spi_transaction_port.h"
#include "flashwindow/flash_controller.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver_codegen/armgen/DO.h"

namespace qozr9_driver {

inline constexpr std::int32_t kSpiFlashTimedOut = static_cast<std::int32_t>(0xBFFA509Du);

class SpiNorFlashController : public flashwindow::FlashController {
 public:
  static constexpr std::uint64_t kSize = 0x20000;
  static constexpr std::uint64_t kSectorSize = 4096;
  static constexpr std::uint64_t kPollTimeoutUs = 30'000;

  SpiNorFlashController(brakmoTools::SpiTransactionPort& spi, qozr9_driver_codegen::DO& outputs,
                        ControllerClocks clocks = {}, std::int32_t timeoutCode = kSpiFlashTimedOut) noexcept;

  // Waits until the chip is not busy, then reads byte by byte; a chip that stays busy gives the
  // time-out code and zeros.
  void readSector(std::uint64_t address, std::uint8_t* buffer, armgen::Status& status) noexcept override;
  // Unprotects, erases, programs byte by byte and always protects again.
  void writeSector(std::uint64_t address, const std::uint8_t* buffer, armgen::Status& status) noexcept override;
  // Write-protect output low, then every block protected (status register 0x0C).
  virtual void protect(armgen::Status& status) noexcept;
  // Block protection cleared, then the write-protect output high.
  virtual void unprotect(armgen::Status& status) noexcept;

 private:
  std::uint8_t readStatus(armgen::Status& status) noexcept;
  void waitForWriteEnable(armgen::Status& status) noexcept;
  // Busy and write-enable latch clear, as after a program or an erase.
  void waitUntilReady(armgen::Status& status) noexcept;
  // Busy clear: what a read needs.
  void waitUntilNotBusy(armgen::Status& status) noexcept;
  void waitUntilClear(std::uint8_t bits, armgen::Status& status) noexcept;
  void setWriteProtectOutput(bool writable, armgen::Status& status) noexcept;
  void writeStatusRegister(std::uint8_t value, armgen::Status& status) noexcept;

  brakmoTools::SpiTransactionPort* spi_;
  qozr9_driver_codegen::DO* outputs_;
  atut::poller::Poller poller_;
};

}  // namespace qozr9_driver
