/*
 * Reads from the chip where the configuration-port window lies and builds the flash, I2C and
 * temperature controllers over it and the register maps. Members initialise in the order the class
 * declares them, so window_ must precede windowAccessor_, and i2cPort_ the sensor that uses it.
 */
#include "qozr9_driver/quill_controllers.h"

namespace qozr9_driver {

namespace {

using brakmoTools::BrakmoConfigPortWindow;

// Bits 8-31 give the window's byte offset in BAR0, bits 0-4 the base-2 logarithm of its size.
armgen::MapWindow readConfigPortWindow(std::uint64_t bar0, brakmoTools::QuillRegisterMaps& maps,
                                       nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return {};
  BrakmoConfigPortWindow::Placement::refresh(maps.configPortWindow().placement(), status);
  if (status.isFatal()) return {};
  const std::uint32_t placement = maps.configPortWindow().placement().value;
  // A placement of 0x00040010 gives bar0 + 0x40000 and a size of 1 << 16, 65536 bytes.
  return {bar0 + (placement & 0xFFFFFF00u), std::uint64_t{1} << (placement & 0x1F)};
}

}  // namespace

QuillControllers::QuillControllers(std::uint64_t bar0, brakmoTools::QuillRegisterMaps& maps,
                                   nQOAPALS100::tStatus& status) noexcept
    : window_(readConfigPortWindow(bar0, maps, status)),
      windowAccessor_(maps.configPortSpi(), maps.configPortWindow(), window_, status),
      flash_(windowAccessor_, maps.digitalOutputs()),
      i2cPort_(maps.i2c(), status),
      temperatureSensor_(maps.configPortI2c(), i2cPort_, status) {}

}  // namespace qozr9_driver
