// Makers of device iterators: each load enumerates the modules present at that moment.
#pragma once

#include <windows.h>

#include <memory>

#include "qojsonconfig/device_iterator_interface.h"

namespace qojsonconfig {

class DeviceIteratorFactoryInterface {
public:
    virtual ~DeviceIteratorFactoryInterface() = default;
    // A new iterator positioned on the first module; the caller owns it.
    virtual DeviceIteratorInterface* createIterator() = 0;
};

// Iterators over the present device interfaces of one interface class.
class APALDeviceIteratorFactory : public DeviceIteratorFactoryInterface {
public:
    // The modules' interface class.
    APALDeviceIteratorFactory();
    explicit APALDeviceIteratorFactory(const GUID& interfaceClass) noexcept : interfaceClass_(interfaceClass) {}
    DeviceIteratorInterface* createIterator() override;

private:
    GUID interfaceClass_;
};

}  // namespace qojsonconfig
