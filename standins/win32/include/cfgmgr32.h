// Configuration-manager walk of the device tree published by the device host.
#pragma once
#include <windows.h>

// <setupapi.h> repeats this typedef. C++ accepts that only while both name the same type, so
// change them together.
typedef DWORD DEVINST, *PDEVINST;
typedef DWORD CONFIGRET;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A
#define MAX_DEVICE_ID_LEN 200

// These calls answer a CONFIGRET, not a BOOL: success is 0, so a bare if (CM_Get_Parent(...)) is
// taken on failure.
WINBASEAPI CONFIGRET WINAPI CM_Get_Parent(PDEVINST parent, DEVINST device, ULONG flags);
WINBASEAPI CONFIGRET WINAPI CM_Get_Child(PDEVINST child, DEVINST device, ULONG flags);
WINBASEAPI CONFIGRET WINAPI CM_Get_Sibling(PDEVINST sibling, DEVINST device, ULONG flags);
WINBASEAPI CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST device, PSTR buffer, ULONG bufferLength, ULONG flags);
WINBASEAPI CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG length, DEVINST device, ULONG flags);
