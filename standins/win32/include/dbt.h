// Device-change notification: WM_DEVICECHANGE events, broadcast records and the registration of
// windows for device-interface events. Broadcasts are drawn from the device host's device database.
#pragma once
#include <windows.h>
#include <winuser.h>

typedef PVOID HDEVNOTIFY;
typedef HDEVNOTIFY* PHDEVNOTIFY;

#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICEREMOVECOMPLETE 0x8004

#define DBT_DEVTYP_OEM 0x00000000
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBT_DEVTYP_PORT 0x00000003
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DBT_DEVTYP_HANDLE 0x00000006

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

typedef struct _DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
} DEV_BROADCAST_HDR, *PDEV_BROADCAST_HDR;
static_assert(sizeof(DEV_BROADCAST_HDR) == 12);

typedef struct _DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  WCHAR dbcc_name[1];
} DEV_BROADCAST_DEVICEINTERFACE_W, *PDEV_BROADCAST_DEVICEINTERFACE_W;
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32 && offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28);

typedef struct _DEV_BROADCAST_PORT_W {
  DWORD dbcp_size;
  DWORD dbcp_devicetype;
  DWORD dbcp_reserved;
  WCHAR dbcp_name[1];
} DEV_BROADCAST_PORT_W, *PDEV_BROADCAST_PORT_W;
static_assert(sizeof(DEV_BROADCAST_PORT_W) == 16);

typedef struct _DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
} DEV_BROADCAST_VOLUME, *PDEV_BROADCAST_VOLUME;
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20);

// recipient: a window (DEVICE_NOTIFY_WINDOW_HANDLE); filter: a DEV_BROADCAST_DEVICEINTERFACE_W
// naming one interface class, or any class with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES. Top-level
// windows of the registration receive WM_DEVICECHANGE with DBT_DEVICEARRIVAL when an interface of
// the class is enabled and DBT_DEVICEREMOVECOMPLETE when it is disabled or its device removed;
// lParam points at a DEV_BROADCAST_DEVICEINTERFACE_W with the interface path, valid during the call.
WINBASEAPI HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
WINBASEAPI BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY notification);
