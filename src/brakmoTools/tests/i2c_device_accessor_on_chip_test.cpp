// The driver's I2C device accessor on the chip's I2C port: the TMP101 of a simulated module
// reached through its mapped BAR0.
#include <memory>
#include <string>
#include <vector>

#include "atut/i2c_device_accessor.h"
#include "brakmoTools/brakmo_i2c_port.h"
#include "brakmoTools/quill_register_maps.h"
#include "module_on_bus.h"

namespace brakmotest {
namespace {

TEST_F(ModuleOnBus, DeviceAccessorReachesTheTemperatureSensorThroughTheChipsPort) {
  armki::ARMDispatcher dispatcher;
  armgen::Status status;
  brakmoTools::QuillRegisterMaps maps(bar0(), kBar0Size, dispatcher, status);
  ASSERT_EQ(status.code, 0);
  brakmoTools::BrakmoI2CPort bus(maps.i2c(), status);
  ASSERT_EQ(status.code, 0);
  atut::I2CDevicePort port(bus, 0x90);
  atut::I2CDeviceAccessor sensor(port);
  module().clearLog();

  sensor.write8(1, 0x60, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(sensor.read16(0, status), 0x1900) << "25.0 degrees";
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(lines(standin::pxie::EventKind::I2cStep),
            (std::vector<std::string>{"i2c 0xC90", "i2c 0x801", "i2c 0x860", "i2c 0x100", "i2c 0xC90", "i2c 0x800",
                                      "i2c 0xC91", "i2c 0x200", "i2c 0x200", "i2c 0x100"}));
}

}  // namespace
}  // namespace brakmotest
