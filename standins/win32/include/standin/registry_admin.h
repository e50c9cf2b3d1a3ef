// Administration of the stand-in registry (device host only).
#pragma once
#include <windows.h>

// Removes every volatile key of the machine root, as a restart of Windows does. The device host
// calls it when it starts. Returns a Win32 error code.
extern "C" STANDIN_WIN32_API LSTATUS standin_registryClearVolatile();
