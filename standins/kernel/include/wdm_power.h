// Power requests and reports, and the capabilities record of the plug-and-play manager.
// Included by wdm.h after the I/O manager's types.
#pragma once

#define PowerSystemSleeping1 static_cast<SYSTEM_POWER_STATE>(2)
#define PowerSystemSleeping3 static_cast<SYSTEM_POWER_STATE>(4)
#define PowerDeviceD1 static_cast<DEVICE_POWER_STATE>(2)
#define PowerDeviceD2 static_cast<DEVICE_POWER_STATE>(3)
#define STATUS_CONTINUE_COMPLETION STATUS_SUCCESS

typedef VOID (*PREQUEST_POWER_COMPLETE)(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                        PVOID Context, PIO_STATUS_BLOCK IoStatus);

// Sends a new power IRP (IRP_MN_SET_POWER or IRP_MN_QUERY_POWER of the device power state) to the
// top of the physical device's stack; the callback runs when every driver has completed it.
NTKERNELAPI NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                       PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp);
// Recorded per device stack (the host reads it back); answers the state reported before.
NTKERNELAPI POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);

struct _DEVICE_CAPABILITIES {
  USHORT Size;
  USHORT Version;  // 1
  ULONG DeviceD1 : 1;
  ULONG DeviceD2 : 1;
  ULONG LockSupported : 1;
  ULONG EjectSupported : 1;
  ULONG Removable : 1;
  ULONG DockDevice : 1;
  ULONG UniqueID : 1;
  ULONG SilentInstall : 1;
  ULONG RawDeviceOK : 1;
  ULONG SurpriseRemovalOK : 1;
  ULONG WakeFromD0 : 1;
  ULONG WakeFromD1 : 1;
  ULONG WakeFromD2 : 1;
  ULONG WakeFromD3 : 1;
  ULONG HardwareDisabled : 1;
  ULONG NonDynamic : 1;
  ULONG WarmEjectSupported : 1;
  ULONG NoDisplayInUI : 1;
  ULONG Reserved1 : 1;
  ULONG WakeFromInterrupt : 1;
  ULONG SecureDevice : 1;
  ULONG ChildOfVgaEnabledBridge : 1;
  ULONG DecodeIoOnBoot : 1;
  ULONG Reserved : 9;
  ULONG Address;
  ULONG UINumber;
  DEVICE_POWER_STATE DeviceState[7];
  SYSTEM_POWER_STATE SystemWake;
  DEVICE_POWER_STATE DeviceWake;
  ULONG D1Latency;
  ULONG D2Latency;
  ULONG D3Latency;
};
static_assert(sizeof(DEVICE_CAPABILITIES) == 64);
