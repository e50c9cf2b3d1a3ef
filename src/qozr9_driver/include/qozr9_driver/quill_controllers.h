// The timing chip's controllers, built once the chip's maps exist, in this order: the
// configuration-port window and its SPI accessor, the chip's SPI NOR flash, the chip's I2C port
// and the board temperature sensor on it. No hardware action at destruction.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "brakmoTools/brakmo_config_window_accessor.h"
#include "brakmoTools/brakmo_i2c_port.h"
#include "brakmoTools/quill_register_maps.h"
#include "qoapal/status.h"
#include "qozr9_driver/controllers/flash/spi_nor_flash_controller.h"
#include "qozr9_driver/controllers/quill_temperature_sensor.h"

namespace qozr9_driver {

class QuillControllers {
 public:
  // The window record comes from register 0xC0 of the configuration-port window map.
  QuillControllers(std::uint64_t bar0, brakmoTools::QuillRegisterMaps& maps, nQOAPALS100::tStatus& status) noexcept;
  virtual ~QuillControllers() = default;
  QuillControllers(const QuillControllers&) = delete;
  QuillControllers& operator=(const QuillControllers&) = delete;

  const armgen::MapWindow& configPortWindow() const noexcept { return window_; }
  brakmoTools::BrakmoConfigWindowAccessor& windowAccessor() noexcept { return windowAccessor_; }
  SpiNorFlashController& flash() noexcept { return flash_; }
  brakmoTools::BrakmoI2CPort& i2cPort() noexcept { return i2cPort_; }
  QuillTemperatureSensor& temperatureSensor() noexcept { return temperatureSensor_; }

 private:
  armgen::MapWindow window_;
  brakmoTools::BrakmoConfigWindowAccessor windowAccessor_;
  SpiNorFlashController flash_;
  brakmoTools::BrakmoI2CPort i2cPort_;
  QuillTemperatureSensor temperatureSensor_;
};

}  // namespace qozr9_driver
