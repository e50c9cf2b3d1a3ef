// Loading libraries by UTF-8 path and resolving their symbols, with failures reported into a
// status. Both do nothing and return null when the status already holds an error; the caller
// frees a loaded library with FreeLibrary.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoerr/status.h"

// flags: every caller passes 0, and the library is always loaded with flags 0.
HMODULE qodynlib_load(const char* path, std::uint32_t flags, qoerr::Status& status) noexcept;
void* qodynlib_symbol(HMODULE library, const char* name, qoerr::Status& status) noexcept;
