#include "component_name.h"
#include "qoapal/debug_print.h"

#include "debug_line.h"
#include "debug_print_hooks.h"

#include <windows.h>

#include <cstdio>

namespace nQOAPAL000 {

// Marked as a vprintf-style function so the forwarded format counts as checked: callers' formats
// are checked where they are written (the printf attributes in the header).
int platformDebugFormatter(char* buffer, size_t size, const char* format, va_list arguments) {
    return _vsnprintf_s(buffer, size, _TRUNCATE, format, arguments);
}

void platformDebugOutput(const char* text) { OutputDebugStringA(text); }

void platformAssertionHook(const tSourceLocation&, const char*) { DebugBreak(); }

const char* debugComponent() noexcept { return ZR9_COMPONENT_NAME; }

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

void qosdbg_printf(const char* format, ...) {
    char line[kDebugLineSize];
    line[0] = 0;
    va_list arguments;
    va_start(arguments, format);
    currentDebugFormatter()(line, sizeof line, format, arguments);
    va_end(arguments);
    line[kDebugLineSize - 1] = 0;
    currentDebugOutput()(line);
}

void qosdbg_vprintLocated(const tSourceLocation& location, const char* format, va_list arguments) {
    char line[kDebugLineSize];
    formatLocatedLine(line, sizeof line, ZR9_COMPONENT_NAME, location, currentDebugFormatter(), format, arguments);
    currentDebugOutput()(line);
}
