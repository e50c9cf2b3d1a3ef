// The part of the debug print shared by the user-mode and the kernel side: the replaceable
// functions and the calls made of them alone. Each side supplies its defaults and component.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "qoapal/debug_print.h"

namespace nQOAPAL000 {

// Supplied by each side.
__attribute__((format(printf, 3, 0))) int platformDebugFormatter(char* buffer, size_t size, const char* format,
                                                                 va_list arguments);
void platformDebugOutput(const char* text);
void platformAssertionHook(const tSourceLocation& location, const char* assertion);
// The component named in located lines and assertion reports.
const char* debugComponent() noexcept;

// The functions in force.
tFormatFunction currentDebugFormatter() noexcept;
tOutputFunction currentDebugOutput() noexcept;

}  // namespace nQOAPAL000
