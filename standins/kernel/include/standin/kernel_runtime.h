// Tick count and the kernel's C run-time formatting, as the driver sees them.
#pragma once
#include <cstdarg>

// Clock ticks since start-up; one tick lasts KeQueryTimeIncrement() 100-ns units.
NTKERNELAPI VOID KeQueryTickCount(PLARGE_INTEGER CurrentCount);

// The kernel's formatting: the length written, or -1 when the text does not fit, in which case
// the buffer is filled and NOT terminated. A text of exactly Count characters is not terminated either.
NTKERNELAPI int _vsnprintf(char* Buffer, SIZE_T Count, const char* Format, va_list Arguments)
    __attribute__((format(printf, 3, 0)));
NTKERNELAPI int _snprintf(char* Buffer, SIZE_T Count, const char* Format, ...) __attribute__((format(printf, 3, 4)));
