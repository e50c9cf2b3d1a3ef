// The module's requests without libqozr9's session: the generated request proxy over a handle of
// its own, for what a session does not show (raw readings, the lock held on purpose).
#pragma once

#include <memory>
#include <string>

#include "qoapal/device_interface_proxy.h"
#include "qoapal/status.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"

namespace e2e {

class ModuleProxy final : public nQOAPAL000::tDeviceInterfaceProxy, public qozr9::tInterfaceProxyRequests_qozr9 {};

inline std::unique_ptr<ModuleProxy> openModule(const std::string& path) {
  auto proxy = std::make_unique<ModuleProxy>();
  nQOAPALS100::tStatus status;
  proxy->open(path.c_str(), status);
  return status.isFatal() ? nullptr : std::move(proxy);
}

}  // namespace e2e
