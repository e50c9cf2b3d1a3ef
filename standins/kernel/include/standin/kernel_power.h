// What the device host uses of the kernel stand-in's power side and of the plug-and-play
// manager's records: system set-power, reported device power states, interface keys.
#pragma once
#include <standin/kernel_host.h>

namespace standin::kernel {

// Sends a system set-power IRP to the top of the device's stack and waits for its completion.
STANDIN_HOST_API NTSTATUS sendSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state);
// The device power state a driver of the stack last reported with PoSetPowerState, or
// PowerDeviceUnspecified when none did.
STANDIN_HOST_API DEVICE_POWER_STATE reportedDevicePowerState(PDEVICE_OBJECT pdo);
// Where IoOpenDeviceInterfaceRegistryKey keeps the key of an interface (below HKLM).
STANDIN_HOST_API std::u16string interfaceKeyPath(const std::u16string& symbolicLink);
// How often drivers changed or tried to change the state of the interface (enable, disable).
struct InterfaceStateCalls {
  std::uint32_t enables = 0;
  std::uint32_t disables = 0;
};
STANDIN_HOST_API InterfaceStateCalls interfaceStateCalls(const std::u16string& symbolicLink);

}  // namespace standin::kernel
