// Where the graphical environment's run-time functions are looked up.
#pragma once

#include <windows.h>

#include "zr9/export.h"

// The host names the module that holds the run time; a later call replaces the earlier one and
// null goes back to the search below. The handle is not checked.
extern "C" QOZR9_API void SetGWRTModule(HMODULE module);

namespace gwdataconv {

// The module given to SetGWRTModule; else the host program when it exports "gGWRTVersion" or
// "AZNewHandle"; else the loaded "gwrt.dll", else the loaded "gwffrt.dll". Nothing is loaded here.
// nullptr when none is found.
HMODULE findRuntimeModule() noexcept;

}  // namespace gwdataconv
