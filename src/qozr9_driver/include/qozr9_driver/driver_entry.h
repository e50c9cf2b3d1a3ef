// The thin layer between the I/O manager and the module device: entry, add-device with the
// device creation, the plug-and-play and pass-down routines, and unload.
#pragma once

#include <wdm.h>

#include <new>

#include "qoapal/kernel/pci_device.h"
#include "qoapal/status.h"
#include "qozr9_driver/zr9_device.h"

namespace qozr9_driver {

// The device extension: the device's address first (where the platform's dispatch routines find
// it), then the ZR9Device constructed in place.
struct DeviceExtension {
  nQOAPAL000::tDevice* device;
  alignas(ZR9Device) unsigned char storage[sizeof(ZR9Device)];
};

// Fills the identity from the hardware id and the bus-number and address properties.
void describePciFunction(PDEVICE_OBJECT physical, const char16_t* hardwareId, nQOAPAL000::tPCIDeviceInfo& info) noexcept;
NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical);
NTSTATUS createDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical, nQOAPAL000::tPCIDeviceInfo& info,
                      PDEVICE_OBJECT& created, nQOAPALS100::tStatus& status) noexcept;
NTSTATUS dispatchPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchPassDown(PDEVICE_OBJECT device, PIRP irp);
void unload(PDRIVER_OBJECT driver);
// The module device of one of this driver's device objects.
ZR9Device* zr9DeviceOf(PDEVICE_OBJECT device) noexcept;

}  // namespace qozr9_driver

STANDIN_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
