// SPI transactions through the bus-interface chip's configuration window: the transaction is set
// up in BrakmoConfigPortSPI and BrakmoConfigPortWindow 0xE0, then started by one byte access to
// the window (its first 4 KB). One transaction at a time, under the accessor's mutex.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "brakmoTools/armgen/BrakmoConfigPortSPI.h"
#include "brakmoTools/armgen/BrakmoConfigPortWindow.h"
#include "brakmoTools/spi_transaction_port.h"
#include "qoapal/kernel/synchronization.h"

namespace brakmoTools {

inline constexpr std::int32_t kUnhandledEncoding = -52018;

class BrakmoConfigWindowAccessor final : public SpiTransactionPort {
 public:
  static constexpr std::uint64_t kWindowBytesUsed = 0x1000;

  // The window record: base = BAR0 + (0xC0 & ~0xFF), size = 1 << (0xC0 & 0x1F); a window smaller
  // than 4 KB is refused with -52018 at each transaction, before any access.
  BrakmoConfigWindowAccessor(BrakmoConfigPortSPI& spi, BrakmoConfigPortWindow& window, const armgen::MapWindow& record,
                             armgen::Status& status) noexcept;

  std::uint8_t readByte(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                        std::uint8_t addressBits, armgen::Status& status) noexcept override;
  void writeByte(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address, std::uint8_t addressBits,
                 std::uint8_t data, armgen::Status& status) noexcept override;
  void sendCommand(std::uint8_t command, std::uint8_t commandBits, armgen::Status& status) noexcept override;
  void sendCommandAndByte(std::uint8_t command, std::uint8_t commandBits, std::uint8_t data,
                          armgen::Status& status) noexcept override;
  void sendCommandAndAddress(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                             std::uint8_t addressBits, armgen::Status& status) noexcept override;

 private:
  enum class Direction : std::uint8_t { write, read };
  bool usable(armgen::Status& status) noexcept;
  void prepareTransaction(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                          std::uint8_t addressBits, std::uint8_t dataBits, Direction direction,
                          armgen::Status& status) noexcept;
  void storeToWindow(std::uint32_t address, std::uint8_t data) noexcept;

  BrakmoConfigPortSPI* spi_;
  BrakmoConfigPortWindow* window_;
  const armgen::MapWindow* record_;
  nQOAPAL000::tMutexOwner mutex_;
};

}  // namespace brakmoTools
