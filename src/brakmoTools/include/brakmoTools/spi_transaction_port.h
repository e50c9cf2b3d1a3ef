// SPI command transactions of one data byte at most (command, optional address, optional byte).
#pragma once

#include <cstdint>

#include "armgen/register_map.h"

namespace brakmoTools {

// Abstract interface through which device commands travel as single short SPI transactions,
// whatever drives the bus underneath. Each call is a whole transaction, so nothing is carried from
// one call to the next. The caller gives the command and address lengths in bits, and failures
// come back through the status.
class SpiTransactionPort {
 public:
  virtual ~SpiTransactionPort() = default;
  // Any byte may be valid data, so only the status tells a failed read from a good one.
  virtual std::uint8_t readByte(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                                std::uint8_t addressBits, armgen::Status& status) noexcept = 0;
  virtual void writeByte(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                         std::uint8_t addressBits, std::uint8_t data, armgen::Status& status) noexcept = 0;
  virtual void sendCommand(std::uint8_t command, std::uint8_t commandBits, armgen::Status& status) noexcept = 0;
  virtual void sendCommandAndByte(std::uint8_t command, std::uint8_t commandBits, std::uint8_t data,
                                  armgen::Status& status) noexcept = 0;
  virtual void sendCommandAndAddress(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                                     std::uint8_t addressBits, armgen::Status& status) noexcept = 0;
};

}  // namespace brakmoTools
