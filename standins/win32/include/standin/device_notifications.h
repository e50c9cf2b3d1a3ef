// Device-change test controls of the Win32 stand-in. None of this exists on Windows.
#pragma once
#include <windows.h>
#include <dbt.h>

// Sends WM_DEVICECHANGE with `event` (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE) and a record of
// `deviceType` (DBT_DEVTYP_PORT with the name "COM7", DBT_DEVTYP_VOLUME with unit mask 0x8) to every
// top-level window of this process, as the system broadcasts device types nobody registers for.
// Answers the number of windows it was queued to; other device types answer 0.
extern "C" STANDIN_WIN32_API DWORD standin_broadcastDeviceChange(DWORD deviceType, WPARAM event);

// The next CreateWindowExW of this process fails with ERROR_NOT_ENOUGH_MEMORY.
extern "C" STANDIN_WIN32_API void standin_failNextWindowCreation();
