#include "component_name.h"
#include "qoapal/debug_print.h"

#include "debug_line.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace nQOAPAL000 {

namespace {

constexpr const char* kComponent = ZR9_COMPONENT_NAME;

// Marked as a vprintf-style function so the forwarded format counts as checked: callers' formats
// are checked where they are written (the printf attributes in the header).
__attribute__((format(printf, 3, 0))) int defaultFormatter(char* buffer, size_t size, const char* format,
                                                           va_list arguments) {
    return _vsnprintf_s(buffer, size, _TRUNCATE, format, arguments);
}

void defaultOutput(const char* text) { OutputDebugStringA(text); }

void defaultAssertionHook(const tSourceLocation&, const char*) { DebugBreak(); }

std::atomic<tFormatFunction> gFormatter{&defaultFormatter};
std::atomic<tOutputFunction> gOutput{&defaultOutput};
std::atomic<tAssertionHook> gAssertionHook{&defaultAssertionHook};

}  // namespace

tFormatFunction setDebugFormatter(tFormatFunction formatter) noexcept {
    return gFormatter.exchange(formatter != nullptr ? formatter : &defaultFormatter);
}

tOutputFunction setDebugOutput(tOutputFunction output) noexcept {
    return gOutput.exchange(output != nullptr ? output : &defaultOutput);
}

tAssertionHook setAssertionHook(tAssertionHook hook) noexcept {
    return gAssertionHook.exchange(hook != nullptr ? hook : &defaultAssertionHook);
}

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

void qosdbg_printf(const char* format, ...) {
    char line[kDebugLineSize];
    line[0] = 0;
    va_list arguments;
    va_start(arguments, format);
    gFormatter.load()(line, sizeof line, format, arguments);
    va_end(arguments);
    line[kDebugLineSize - 1] = 0;
    gOutput.load()(line);
}

int qosdbg_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = gFormatter.load()(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

void qosdbg_vprintLocated(const tSourceLocation& location, const char* format, va_list arguments) {
    char line[kDebugLineSize];
    formatLocatedLine(line, sizeof line, kComponent, location, gFormatter.load(), format, arguments);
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
    qosdbg_printf("[%s|%s|%d] !!!ASSERT!!!\n", kComponent, location.file != nullptr ? location.file : "", location.line);
    qosdbg_printLocated(location, "%s", assertion != nullptr ? assertion : "");
    if (message != nullptr) qosdbg_printLocatedAtLevel(kTraceLevelWarning, location, "%s", message);
    gAssertionHook.load()(location, assertion);
}
