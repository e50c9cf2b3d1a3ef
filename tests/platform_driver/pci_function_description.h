// The PCI function a test driver's device stands for: identity from the hardware id, location from
// the bus-number and address properties.
#pragma once

#include <ntddk.h>

#include <cstdint>
#include <cstdio>

#include "qoapal/kernel/pci_device.h"

namespace test_driver {

// False when any of them cannot be read.
inline bool describeFunction(PDEVICE_OBJECT pdo, nQOAPAL000::tPCIDeviceInfo& info) {
  WCHAR ids[256] = {};
  ULONG length = 0;
  // One WCHAR is held back from the size, so the last element stays zero and the text ends even
  // when the property fills the buffer.
  if (!NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof ids - sizeof(WCHAR), ids, &length))) {
    return false;
  }
  char text[256] = {};
  // The property is a multi-string; stopping at the first zero takes the first id alone.
  for (std::uint32_t i = 0; i + 1 < sizeof text && ids[i] != 0; ++i) {
    const WCHAR c = ids[i];
    // Letters are raised because sscanf matches its literals by case.
    text[i] = static_cast<char>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c < 0x80 ? c : '?');
  }
  unsigned vendor = 0, device = 0, subsystem = 0, subsystemVendor = 0, revision = 0;
  // The eight SUBSYS digits split device first: SUBSYS_7A211A51 gives subsystem 0x7A21 and
  // subsystem vendor 0x1A51. An id with fewer fields is refused.
  if (std::sscanf(text, "PCI\\VEN_%4x&DEV_%4x&SUBSYS_%4x%4x&REV_%2x", &vendor, &device, &subsystem, &subsystemVendor,
                  &revision) != 5) {
    return false;
  }
  ULONG bus = 0, address = 0;
  if (!NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyBusNumber, sizeof bus, &bus, &length)) ||
      !NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyAddress, sizeof address, &address, &length))) {
    return false;
  }
  info.vendorId = static_cast<std::uint16_t>(vendor);
  info.deviceId = static_cast<std::uint16_t>(device);
  info.subsystemId = static_cast<std::uint16_t>(subsystem);
  info.subsystemVendorId = static_cast<std::uint16_t>(subsystemVendor);
  info.revision = static_cast<std::uint8_t>(revision);
  info.busNumber = static_cast<std::uint8_t>(bus);
  // Device number in the high half, function in the low: 0x00050000 is device 5, function 0.
  info.deviceNumber = static_cast<std::uint8_t>(address >> 16);
  info.functionNumber = static_cast<std::uint8_t>(address & 0xFF);
  return true;
}

}  // namespace test_driver
