// The module's device interface as ZR9Device embeds it: the generated routing of the interface
// requests over the device's operations. A code it does not serve goes to the platform's default
// dispatch (the device's deviceControl, -52002).
#pragma once

#include "qozr9_driver/zr9_device_operations.h"
#include "qozr9_driver_codegen/interface_qozr9.h"

namespace qozr9_driver {

class ZR9Device;

class tInterface_qozr9 : public qozr9_driver_codegen::tInterface_qozr9 {
 public:
  explicit tInterface_qozr9(ZR9Device* device) noexcept;
  ~tInterface_qozr9() override = default;

  ZR9Device* zr9Device() const noexcept { return device_; }

 private:
  ZR9Device* device_;
  ZR9DeviceOperations operations_;
};

}  // namespace qozr9_driver
