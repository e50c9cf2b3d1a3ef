#include "qozr9_driver/interface_qozr9.h"

#include <cstring>

#include <zr9/identity.h>

#include "qozr9_driver/zr9_device.h"

namespace qozr9_driver {

namespace {
GUID modulesInterfaceClass() noexcept {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  return guid;
}
}  // namespace

// No property list: nothing is written under the interface key.
tInterface_qozr9::tInterface_qozr9(ZR9Device* device) noexcept
    : tInterface(device, modulesInterfaceClass(), nullptr), device_(device) {}

}  // namespace qozr9_driver
