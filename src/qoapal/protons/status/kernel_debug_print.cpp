#include "qoapal/kernel/debug_print.h"

#include <wdm.h>

#include <atomic>

#include "debug_line.h"
#include "qoapal/kernel/component.h"

namespace nQOAPAL000 {

namespace {

// _vsnprintf leaves a cut text unterminated; the last byte is always made a NUL.
__attribute__((format(printf, 3, 0))) int kernelFormatter(char* buffer, size_t size, const char* format,
                                                          va_list arguments) {
    if (buffer == nullptr || size == 0) return -1;
    const int result = _vsnprintf(buffer, size, format, arguments);
    buffer[size - 1] = 0;
    return result;
}

void kernelOutput(const char* text) { qosdbg_writeDebugger(text); }

void kernelAssertionHook(const tSourceLocation&, const char*) { DbgBreakPoint(); }

std::atomic<tFormatFunction> gFormatter{&kernelFormatter};
std::atomic<tOutputFunction> gOutput{&kernelOutput};
std::atomic<tAssertionHook> gAssertionHook{&kernelAssertionHook};

}  // namespace

tFormatFunction setDebugFormatter(tFormatFunction formatter) noexcept {
    return gFormatter.exchange(formatter != nullptr ? formatter : &kernelFormatter);
}

tOutputFunction setDebugOutput(tOutputFunction output) noexcept {
    return gOutput.exchange(output != nullptr ? output : &kernelOutput);
}

tAssertionHook setAssertionHook(tAssertionHook hook) noexcept {
    return gAssertionHook.exchange(hook != nullptr ? hook : &kernelAssertionHook);
}

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

namespace {

__attribute__((format(printf, 1, 0))) void vprintLine(const char* format, va_list arguments) {
    char line[kKernelDebugLineSize];
    line[0] = 0;
    gFormatter.load()(line, sizeof line, format, arguments);
    line[kKernelDebugLineSize - 1] = 0;
    gOutput.load()(line);
}

}  // namespace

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

int qosdbg_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = gFormatter.load()(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

void qosdbg_vprintLocated(const tSourceLocation& location, const char* format, va_list arguments) {
    char line[kKernelDebugLineSize];
    formatLocatedLine(line, sizeof line, kDriverComponent, location, gFormatter.load(), format, arguments);
    gOutput.load()(line);
}

void qosdbg_printLocated(const tSourceLocation& location, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    qosdbg_vprintLocated(location, format, arguments);
    va_end(arguments);
}

void qosdbg_printLocatedAtLevel(int32_t level, const tSourceLocation& location, const char* format, ...) {
    if (level < kTraceLevelWarning) return;
    va_list arguments;
    va_start(arguments, format);
    qosdbg_vprintLocated(location, format, arguments);
    va_end(arguments);
}

void qosdbg_reportAssertion(const tSourceLocation& location, const char* assertion, const char* message) {
    qosdbg_printf("[%s|%s|%d] !!!ASSERT!!!\n", kDriverComponent, location.file != nullptr ? location.file : "",
                  location.line);
    qosdbg_printLocated(location, "%s", assertion != nullptr ? assertion : "");
    if (message != nullptr) qosdbg_printLocatedAtLevel(kTraceLevelWarning, location, "%s", message);
    gAssertionHook.load()(location, assertion);
}
