/*
 * Hands out sessioned wrappers made with new; each has to come back to destroy() once. A
 * constructor that throws yields no pointer, and new releases the storage itself.
 */
#include "qoswitchzr9/ZR9SessionFactory.h"

#include "qoswitchzr9/Qozr9SessionedWrapper.h"

namespace qoswitchzr9 {

Qozr9SessionedWrapperInterface* ZR9SessionFactory::openSimulated(char* deviceName, const char* topologyName) {
    // The non-const deviceName selects the simulated constructor. A const char* there would
    // silently match the (path, bool) overload, with a non-null topologyName converted to true.
    return new Qozr9SessionedWrapper(deviceName, topologyName);
}

Qozr9SessionedWrapperInterface* ZR9SessionFactory::open(const char* deviceInterfacePath, bool simulateFromDevice) {
    return new Qozr9SessionedWrapper(deviceInterfacePath, simulateFromDevice);
}

void ZR9SessionFactory::destroy(Qozr9SessionedWrapperInterface* wrapper) { delete wrapper; }

ZR9SessionFactory& ZR9SessionFactory::instance() {
    static ZR9SessionFactory factory;
    return factory;
}

}  // namespace qoswitchzr9
