/*
 * Keeps the formatter, the output and the assertion hook in three independent atomics that start
 * with the platform's defaults. Each setter swaps one in and returns the previous one, so that a
 * caller can put it back; null restores the default. The print calls read the function in force
 * each time, so a replacement takes effect from the next call.
 */
#include "debug_print_hooks.h"

#include <atomic>

namespace nQOAPAL000 {

namespace {

std::atomic<tFormatFunction> gFormatter{&platformDebugFormatter};
std::atomic<tOutputFunction> gOutput{&platformDebugOutput};
std::atomic<tAssertionHook> gAssertionHook{&platformAssertionHook};

}  // namespace

tFormatFunction currentDebugFormatter() noexcept { return gFormatter.load(); }

tOutputFunction currentDebugOutput() noexcept { return gOutput.load(); }

tFormatFunction setDebugFormatter(tFormatFunction formatter) noexcept {
    // Null is replaced before it is stored, so the callers can call the loaded pointer without a
    // check.
    return gFormatter.exchange(formatter != nullptr ? formatter : &platformDebugFormatter);
}

tOutputFunction setDebugOutput(tOutputFunction output) noexcept {
    return gOutput.exchange(output != nullptr ? output : &platformDebugOutput);
}

tAssertionHook setAssertionHook(tAssertionHook hook) noexcept {
    return gAssertionHook.exchange(hook != nullptr ? hook : &platformAssertionHook);
}

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

int qosdbg_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = gFormatter.load()(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

void qosdbg_printLocated(const tSourceLocation& location, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    qosdbg_vprintLocated(location, format, arguments);
    va_end(arguments);
}

void qosdbg_printLocatedAtLevel(int32_t level, const tSourceLocation& location, const char* format, ...) {
    // Levels below warning print nothing; warning itself passes.
    if (level < kTraceLevelWarning) return;
    va_list arguments;
    va_start(arguments, format);
    qosdbg_vprintLocated(location, format, arguments);
    va_end(arguments);
}

void qosdbg_reportAssertion(const tSourceLocation& location, const char* assertion, const char* message) {
    // This line carries the whole path and line number, which the located lines below shorten to
    // their columns.
    qosdbg_printf("[%s|%s|%d] !!!ASSERT!!!\n", debugComponent(), location.file != nullptr ? location.file : "",
                  location.line);
    // The text is passed as an argument, so a percent sign in the asserted expression is not read
    // as a format.
    qosdbg_printLocated(location, "%s", assertion != nullptr ? assertion : "");
    if (message != nullptr) qosdbg_printLocatedAtLevel(kTraceLevelWarning, location, "%s", message);
    // The hook comes last because it may stop the program, as a break into the debugger does; the
    // report is out by then.
    gAssertionHook.load()(location, assertion);
}
