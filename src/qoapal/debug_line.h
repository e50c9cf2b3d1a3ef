// Building a located debug line, shared by the user-mode and the kernel debug print.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "qoapal/debug_print.h"

namespace nQOAPAL000 {

// "[" component (10 columns, right-aligned) "|" file (its last 32 characters, right-aligned) "|"
// the line's last 4 digits "] " then the message, cut so that the suffix still fits in size bytes.
__attribute__((format(printf, 6, 0))) void formatLocatedLine(char* buffer, size_t size, const char* component,
                                                             const tSourceLocation& location, tFormatFunction formatter,
                                                             const char* format, va_list arguments) noexcept;

}  // namespace nQOAPAL000
