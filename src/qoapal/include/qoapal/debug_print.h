// Debugger-output printing: one line per call, built on the caller's stack in 512 bytes and handed
// to a replaceable output function (OutputDebugStringA by default).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace nQOAPAL000 {

// Where a located line comes from; suffix follows the message ("\n" in every use here).
struct tSourceLocation {
    const char* file;
    int32_t line;
    const char* suffix;
};

inline constexpr size_t kDebugLineSize = 512;
inline constexpr int32_t kTraceLevelWarning = 0x1000;
inline constexpr int32_t kTraceLevelSetup = 0x4000;

using tFormatFunction = int (*)(char* buffer, size_t size, const char* format, va_list arguments);
using tOutputFunction = void (*)(const char* text);
using tAssertionHook = void (*)(const tSourceLocation& location, const char* assertion);

// Each setter returns the previous function; nullptr restores the default.
tFormatFunction setDebugFormatter(tFormatFunction formatter) noexcept;
tOutputFunction setDebugOutput(tOutputFunction output) noexcept;
tAssertionHook setAssertionHook(tAssertionHook hook) noexcept;

}  // namespace nQOAPAL000

void qosdbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int qosdbg_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// "[     qozr9|<path, 32 columns>|0007] message" + suffix.
void qosdbg_printLocated(const nQOAPAL000::tSourceLocation& location, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Printed only when level >= 0x1000.
void qosdbg_printLocatedAtLevel(int32_t level, const nQOAPAL000::tSourceLocation& location, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void qosdbg_vprintLocated(const nQOAPAL000::tSourceLocation& location, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
// The assertion pattern: "!!!ASSERT!!!" line, the assertion text, the message at level 0x1000
// (no line without a message), then the assertion hook.
void qosdbg_reportAssertion(const nQOAPAL000::tSourceLocation& location, const char* assertion, const char* message);
