// Module queries of the Win32 stand-in that stand for what a Windows module's header holds.
#pragma once
#include <windows.h>

// The image-version key of a loaded module (non-zero; one value per module file name), standing
// for the image-version word of a Windows module's header; 0 for a module that is not loaded.
extern "C" STANDIN_WIN32_API DWORD standin_moduleImageVersionKey(HMODULE module);
