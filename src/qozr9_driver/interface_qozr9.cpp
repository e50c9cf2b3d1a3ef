#include "qozr9_driver/interface_qozr9.h"

#include <cstring>

#include <zr9/identity.h>

#include "qozr9_driver/zr9_device.h"

namespace qozr9_driver {

namespace {
GUID modulesInterfaceClass() noexcept { return zr9::interfaceClassAs<GUID>(); }
}  // namespace

// No property list: nothing is written under the interface key.
tInterface_qozr9::tInterface_qozr9(ZR9Device* device) noexcept
    : qozr9_driver_codegen::tInterface_qozr9(device, operations_, modulesInterfaceClass()),
      device_(device),
      operations_(*device) {}

}  // namespace qozr9_driver
