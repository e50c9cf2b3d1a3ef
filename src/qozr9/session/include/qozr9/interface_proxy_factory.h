// The one place that makes request-interface objects: a real proxy bound to a module's device
// interface path, a simulated module for a topology, or a simulated copy of a real module's
// switch state. Callers work on what it returns without knowing which kind it is.
#pragma once

#include <memory>

#include "ascapsu/capabilities_interface.h"
#include "qozr9_driver_codegen/interfaces.h"

namespace qozr9 {

inline constexpr std::uint32_t kErrInvalidResourceDescriptor = 0xBFFA4002u;
inline constexpr std::uint32_t kErrNotInitialized = 0xBFFA001Du;
// Longest device interface path accepted (not counting the terminator).
inline constexpr std::size_t kMaxInterfacePathLength = 256;

class InterfaceProxyFactory {
public:
    // Closes the proxy's transport, then destroys it.
    struct ProxyCloser {
        void operator()(iInterfaceProxy_qozr9* proxy) const noexcept;
    };
    using AutoInterfaceProxyPtr = std::unique_ptr<iInterfaceProxy_qozr9, ProxyCloser>;

    // Real proxy, opened on the path. Null path: 0xBFFA0058; longer than 256 characters or not
    // openable: 0xBFFA4002.
    static AutoInterfaceProxyPtr create(const char* interfacePath);

    // Simulated module of the model, reset to the topology (the stored spelling of one of the
    // model's topology names).
    static AutoInterfaceProxyPtr createSimulated(const ascapsu::CapabilitiesInterface& capabilities,
                                                 const char* topologyName);

    // Simulated module that starts from a copy of the switch state and times of the real module
    // behind realSwitch. 0xBFFA001D when that module's buffer was never allocated.
    static AutoInterfaceProxyPtr createSimulatedFromDevice(iInterfaceProxy_switch& realSwitch);
};

using AutoInterfaceProxyPtr = InterfaceProxyFactory::AutoInterfaceProxyPtr;

}  // namespace qozr9
