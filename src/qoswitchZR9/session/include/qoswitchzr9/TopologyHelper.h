// Which topology a device has, which one its configuration assigns to it, and which one a request
// means.
#pragma once

#include <string>

#include "qoswitchzr9/Qozr9SessionlessWrapperInterface.h"
#include "sass/system_api_helper.h"

namespace qoswitchzr9 {

// The request that means "the topology the configuration assigns" (in any letter case).
inline constexpr const char* kConfiguredTopology = "Configured Topology";

class TopologyHelper {
public:
    // Neither the wrapper nor the lookup is owned.
    TopologyHelper(std::string requestedTopology, Qozr9SessionlessWrapperInterface* sessionless,
                   const sass::SystemAPIHelperInterface* deviceLookup)
        : requested_(std::move(requestedTopology)), sessionless_(sessionless), deviceLookup_(deviceLookup) {}
    virtual ~TopologyHelper() = default;

    // The topology the device was last reset to (at most 31 characters; empty when never).
    virtual std::string currentTopology() const;
    // The configured topology of the device.
    virtual std::string configuredTopology() const;
    // The configured topology for "" or "Configured Topology"; otherwise the request unchanged.
    virtual std::string requestedTopology() const;

    // Under one process-wide lock: a device without a current topology is reset to its configured
    // one; a device with any topology is left alone.
    static void ensureTopology(Qozr9SessionlessWrapperInterface& sessionless,
                               const sass::SystemAPIHelperInterface& deviceLookup);

private:
    std::string requested_;
    Qozr9SessionlessWrapperInterface* sessionless_;
    const sass::SystemAPIHelperInterface* deviceLookup_;
};

}  // namespace qoswitchzr9
