/*
 * Sets up a TMP101 temperature sensor and reads it over I2C. The register map calls the port,
 * which calls the device accessor on the bus device; each is built from the one before, so their
 * declaration order matters. The bus parameters are written before the first sensor transfer.
 */
#include "qozr9_driver/controllers/quill_temperature_sensor.h"

namespace qozr9_driver {
namespace {
using Sensor = atut::TMP101RegMap;
}  // namespace

void I2CAccessorRegisterPort::writeRegister8(std::uint8_t pointer, std::uint8_t value,
                                             armgen::Status& status) noexcept {
  accessor_->write8(pointer, value, status);
}

void I2CAccessorRegisterPort::readRegister16(std::uint8_t pointer, std::uint8_t (&bytes)[2],
                                             armgen::Status& status) noexcept {
  const std::uint16_t value = accessor_->read16(pointer, status);
  // High byte first, as the sensor sends it: 0x1940 becomes 0x19, 0x40.
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value);
}

QuillTemperatureSensor::QuillTemperatureSensor(brakmoTools::BrakmoConfigPortI2C& i2cConfiguration,
                                               atut::I2CBusAccessor& quillI2CPort, armgen::Status& status) noexcept
    : device_(quillI2CPort, kTmp101Address), accessor_(device_), registerPort_(accessor_), map_(registerPort_) {
  if (status.isFatal()) return;
  brakmoTools::BrakmoConfigPortI2C::Parameters::write(i2cConfiguration.parameters(), kI2CParameters, status, 1);
  armgen::RegisterShadow8& configuration = map_.configurationRegister();
  // The resolution bits are added to the shadow's value, so its other configuration bits are kept.
  Sensor::ConfigurationRegister::writeValue(configuration, configuration.value | kTwelveBitResolution, status, 1);
}

std::uint16_t QuillTemperatureSensor::readTemperature(armgen::Status& status) noexcept {
  if (status.isFatal()) return 0xFFFF;
  return Sensor::TemperatureRegister::readValue(map_.temperatureRegister(), status);
}

}  // namespace qozr9_driver
