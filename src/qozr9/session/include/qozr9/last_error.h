// Reading and clearing the errors of calls that passed no status record.
#pragma once

#include <cstdint>

#include "zr9/export.h"

extern "C" {

// Size needed for the stored JSON text (length + 1), 0 when the store never held a text.
// Handle 0 or an unknown handle reads the process-wide store. A bufferSize of 0 only asks for
// the size; a short buffer receives a truncated, terminated text.
QOZR9_API std::uint64_t qozr9_getLastErrorJSON(std::uint64_t sessionHandle, char* buffer, std::uint64_t bufferSize);

// Handle 0 clears the process-wide store; an unknown handle clears nothing.
QOZR9_API void qozr9_clearLastError(std::uint64_t sessionHandle);

}
