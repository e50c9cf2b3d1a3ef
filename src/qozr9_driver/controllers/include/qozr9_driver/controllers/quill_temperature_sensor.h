// The board's TMP101 on the timing chip's I2C bus: set to 12-bit resolution once, then read raw
// (16-bit two's complement in 1/256 °C; user mode converts it).
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "atut/armgen/TMP101RegMap.h"
#include "atut/i2c_bus_accessor.h"
#include "atut/i2c_device_accessor.h"
#include "brakmoTools/armgen/BrakmoConfigPortI2C.h"

namespace qozr9_driver {

// The sensor map's register transfers through the device accessor.
class I2CAccessorRegisterPort final : public armgen::I2CRegisterPort {
 public:
  explicit I2CAccessorRegisterPort(atut::I2CDeviceAccessor& accessor) noexcept : accessor_(&accessor) {}
  void writeRegister8(std::uint8_t pointer, std::uint8_t value, armgen::Status& status) noexcept override;
  void readRegister16(std::uint8_t pointer, std::uint8_t (&bytes)[2], armgen::Status& status) noexcept override;

 private:
  atut::I2CDeviceAccessor* accessor_;
};

class QuillTemperatureSensor {
 public:
  static constexpr std::uint8_t kTmp101Address = 0x90;         // the 8-bit form of 0x48
  static constexpr std::uint32_t kI2CParameters = 0x04041408;  // I2C master set-up of the port
  static constexpr std::uint8_t kTwelveBitResolution = 0x60;   // configuration bits R0 and R1

  QuillTemperatureSensor(brakmoTools::BrakmoConfigPortI2C& i2cConfiguration, atut::I2CBusAccessor& quillI2CPort,
                         armgen::Status& status) noexcept;
  virtual ~QuillTemperatureSensor() = default;
  QuillTemperatureSensor(const QuillTemperatureSensor&) = delete;
  QuillTemperatureSensor& operator=(const QuillTemperatureSensor&) = delete;

  // The temperature register as read, most significant byte first; 0xFFFF when the status
  // already held an error, the previous reading when the read fails.
  virtual std::uint16_t readTemperature(armgen::Status& status) noexcept;

 private:
  atut::I2CDevicePort device_;
  atut::I2CDeviceAccessor accessor_;
  I2CAccessorRegisterPort registerPort_;
  atut::TMP101RegMap map_;
};

}  // namespace qozr9_driver
