// SetupAPI device-interface enumeration over the device host's device database.
#pragma once
#include <windows.h>

typedef void* HDEVINFO;
// Also declared in <cfgmgr32.h>; a source may include both as long as the two typedefs agree.
typedef DWORD DEVINST;

// Single bits, combined with |: present interfaces of a class are DIGCF_PRESENT |
// DIGCF_DEVICEINTERFACE, which is 0x12.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010
#define DICS_FLAG_GLOBAL 0x00000001
#define DIREG_DEV 0x00000001
#define DIREG_DRV 0x00000002
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_ENUMERATOR_NAME 0x00000016
#define SPDRP_ADDRESS 0x0000001C
#define SPINT_ACTIVE 0x00000001
// With a 64-bit long this literal is positive. It equals the DWORD from GetLastError, but not the
// same bits held in a 32-bit LONG, which are negative.
#define ERROR_NO_SUCH_DEVICE_INTERFACE 0xE0000216L
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;
// 4 + 16 + 4 bytes put Reserved at offset 24 without padding, and its 8 bytes make 32.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

// A variable-length record: DevicePath is declared with one element and the text runs on past it,
// so the caller allocates more than sizeof.
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;
// 4 + 1 bytes are padded to 8, yet the path begins at offset 4. A path of 10 characters therefore
// needs 4 + 10 + 1 = 15 bytes, while sizeof, the value for cbSize, stays 8.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8 && offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);

WINBASEAPI HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
WINBASEAPI HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// HDEVINFO is a plain void*, as HANDLE is, so the compiler would also accept a set in CloseHandle;
// sets belong here.
WINBASEAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);
WINBASEAPI BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* classGuid,
                                                   DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData);
WINBASEAPI BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                        PDWORD requiredSize, PSP_DEVINFO_DATA device);
// The result is a registry key, to be closed with RegCloseKey, separately from the set.
WINBASEAPI HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile,
                                            DWORD keyType, REGSAM access);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property,
                                                         PDWORD valueType, PBYTE buffer, DWORD bufferSize,
                                                         PDWORD requiredSize);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA device, PSTR buffer,
                                                   DWORD bufferSize, PDWORD requiredSize);
WINBASEAPI BOOL WINAPI SetupDiOpenDeviceInfoA(HDEVINFO set, PCSTR instanceId, HWND parent, DWORD flags,
                                              PSP_DEVINFO_DATA device);
// Adds the interface with this path to the set (also a disabled one: Flags then lacks SPINT_ACTIVE);
// its device becomes an element of the set. ERROR_NO_SUCH_DEVICE_INTERFACE when there is none.
WINBASEAPI BOOL WINAPI SetupDiOpenDeviceInterfaceA(HDEVINFO set, PCSTR devicePath, DWORD openFlags,
                                                   PSP_DEVICE_INTERFACE_DATA interfaceData);
