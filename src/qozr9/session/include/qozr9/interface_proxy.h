// The proxy of a real module: every request of the five interfaces sent over the module's device
// handle. Opened by the interface proxy factory; the destructor closes the handle.
#pragma once

#include "qoapal/device_interface_proxy.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"

namespace qozr9 {

class tInterfaceProxy_qozr9 final : public nQOAPAL000::tDeviceInterfaceProxy, public tInterfaceProxyRequests_qozr9 {
public:
    tInterfaceProxy_qozr9() noexcept = default;
    ~tInterfaceProxy_qozr9() override = default;
    tInterfaceProxy_qozr9(const tInterfaceProxy_qozr9&) = delete;
    tInterfaceProxy_qozr9& operator=(const tInterfaceProxy_qozr9&) = delete;
};

}  // namespace qozr9
