// Win32 errors as platform codes, and the system's text for a Win32 error.
#pragma once

#include <cstdint>
#include <string>

#include "qoapal/status.h"

namespace nQOAPAL000 {

// Platform code of a Win32 error: 0 for ERROR_SUCCESS, -52003 for an unlisted error.
int32_t platformCodeFromWin32Error(uint32_t win32Error) noexcept;

// Records the error's platform code with the component of this copy (set-code rule); 0 records nothing.
void setStatusFromWin32Error(uint32_t win32Error, nQOAPALS100::tStatus& status, const char* file, uint32_t line) noexcept;

// The system message for the error as UTF-8, exactly as the system gives it (system table,
// default language, inserts ignored, its own line break kept); empty when it has no text for it.
std::string win32ErrorMessage(uint32_t win32Error);

}  // namespace nQOAPAL000
