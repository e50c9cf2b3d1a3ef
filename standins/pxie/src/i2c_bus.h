// The chip's I2C master (one command word per step) with the TMP101 at address 0x48.
#pragma once
#include <cstdint>
#include <string>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

class I2cBus {
 public:
  explicit I2cBus(const ChipKnobs& knobs) : knobs_(knobs) {}
  // A write of the command register; answers a note when the step reached no device.
  std::string step(std::uint32_t command);
  // The status register: bit 16 busy, bits 0-7 the last byte received.
  std::uint32_t status();

 private:
  std::uint8_t readPointed();
  void writePointed(std::uint8_t byte);
  std::uint16_t temperatureRegister() const;

  const ChipKnobs& knobs_;
  std::uint32_t busyReads_ = 0;
  std::uint8_t received_ = 0xFF;
  bool selected_ = false;   // the TMP101 was addressed by the last start
  bool reading_ = false;
  unsigned index_ = 0;      // bytes moved since the last start
  std::uint8_t pointer_ = 0;
  std::uint8_t configuration_ = 0x00;
  std::uint16_t low_ = 0x4B00, high_ = 0x5000;  // 75 and 80 °C
  std::uint8_t firstLimitByte_ = 0;
};

}  // namespace standin::pxie
