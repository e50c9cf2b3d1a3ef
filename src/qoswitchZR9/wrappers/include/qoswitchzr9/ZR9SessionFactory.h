// Creates and deletes sessioned core wrappers, so that the plug-in session never names the
// concrete class. Stateless; one instance for the process.
#pragma once

#include "qoswitchzr9/Qozr9SessionedWrapperInterface.h"

namespace qoswitchzr9 {

class ZR9SessionFactory {
public:
    virtual ~ZR9SessionFactory() = default;
    // A simulated qozr9 session of topology (deviceName may be null); ownership to the caller.
    virtual Qozr9SessionedWrapperInterface* openSimulated(char* deviceName, const char* topologyName);
    virtual Qozr9SessionedWrapperInterface* open(const char* deviceInterfacePath, bool simulateFromDevice);
    // Deletes a non-null wrapper; its close failure is thrown on.
    virtual void destroy(Qozr9SessionedWrapperInterface* wrapper);

    // The process's factory.
    static ZR9SessionFactory& instance();
};

}  // namespace qoswitchzr9
