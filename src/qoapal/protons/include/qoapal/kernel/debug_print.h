// Kernel form of the debug print: the same calls as user mode (qoapal/debug_print.h), formatted
// into 256 bytes by the kernel's _vsnprintf and written to the debugger with DbgPrint("%s").
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoapal/debug_print.h"

namespace nQOAPAL000 {

inline constexpr size_t kKernelDebugLineSize = 256;

}  // namespace nQOAPAL000

// Nothing below level 0x1000; otherwise exactly qosdbg_printf.
void qosdbg_printfAtLevel(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Hands a finished text to the debugger; the text is never taken as a format.
void qosdbg_writeDebugger(const char* text);
