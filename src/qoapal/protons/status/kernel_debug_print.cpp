/*
 * Formats debug text into a fixed stack line and hands it to the output hook current at that
 * moment. The printf-style entry points share vprintLine, while the located print lets
 * formatLocatedLine put component and source position in front. The platform functions give the
 * kernel's side of the hooks: _vsnprintf, DbgPrint and a breakpoint.
 */
#include "qoapal/kernel/debug_print.h"

#include <wdm.h>

#include "debug_line.h"
#include "debug_print_hooks.h"
#include "qoapal/kernel/component.h"

namespace nQOAPAL000 {

// _vsnprintf leaves a cut text unterminated; the last byte is always made a NUL.
int platformDebugFormatter(char* buffer, size_t size, const char* format, va_list arguments) {
    if (buffer == nullptr || size == 0) return -1;
    const int result = _vsnprintf(buffer, size, format, arguments);
    buffer[size - 1] = 0;
    return result;
}

void platformDebugOutput(const char* text) { qosdbg_writeDebugger(text); }

void platformAssertionHook(const tSourceLocation&, const char*) { DbgBreakPoint(); }

const char* debugComponent() noexcept { return kDriverComponent; }

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

namespace {

__attribute__((format(printf, 1, 0))) void vprintLine(const char* format, va_list arguments) {
    char line[kKernelDebugLineSize];
    line[0] = 0;
    // The result is ignored: a cut line is still printed with what fitted.
    currentDebugFormatter()(line, sizeof line, format, arguments);
    line[kKernelDebugLineSize - 1] = 0;
    currentDebugOutput()(line);
}

}  // namespace

// The text passes as an argument of "%s", so percent signs in it are printed and not interpreted;
// null prints as an empty string.
void qosdbg_writeDebugger(const char* text) { DbgPrint("%s", text != nullptr ? text : ""); }

void qosdbg_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintLine(format, arguments);
    va_end(arguments);
}

void qosdbg_printfAtLevel(int32_t level, const char* format, ...) {
    if (level < kTraceLevelWarning) return;
    va_list arguments;
    va_start(arguments, format);
    vprintLine(format, arguments);
    va_end(arguments);
}

void qosdbg_vprintLocated(const tSourceLocation& location, const char* format, va_list arguments) {
    char line[kKernelDebugLineSize];
    formatLocatedLine(line, sizeof line, kDriverComponent, location, currentDebugFormatter(), format, arguments);
    currentDebugOutput()(line);
}
