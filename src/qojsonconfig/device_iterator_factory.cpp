/*
 * Creates device iterators for the modules' interface class. The factory keeps no pointer to them,
 * so the caller must delete each one.
 */
#include "qojsonconfig/device_iterator_factory.h"

#include <cstring>

#include <zr9/identity.h>

#include "qojsonconfig/apal_device_iterator.h"

namespace qojsonconfig {

APALDeviceIteratorFactory::APALDeviceIteratorFactory() {
    // The GUID is copied byte by byte, which needs both types to have the same size.
    static_assert(sizeof interfaceClass_ == sizeof zr9::kInterfaceClassGuid);
    std::memcpy(&interfaceClass_, &zr9::kInterfaceClassGuid, sizeof interfaceClass_);
}

DeviceIteratorInterface* APALDeviceIteratorFactory::createIterator() { return new APALDeviceIterator(interfaceClass_); }

}  // namespace qojsonconfig
