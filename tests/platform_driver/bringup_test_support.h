// The bring-up driver's clients: the generated request proxy over the device transport, and the
// few checks its tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qoapal/device_interface_proxy.h"
#include "qoapal/status.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"

namespace bringup_test {

class ModuleProxy final : public nQOAPAL000::tDeviceInterfaceProxy, public qozr9::tInterfaceProxyRequests_qozr9 {};

// The status code of one request by name, or of a read (value out).
inline std::int32_t readByName(ModuleProxy& proxy, const std::string& name, std::uint32_t id, std::uint32_t* value) {
  nQOAPALS100::tStatus status;
  const std::uint32_t read = proxy.readRegister(name.c_str(), name.size(), id, status);
  if (value != nullptr) *value = read;
  return status.code;
}

}  // namespace bringup_test
