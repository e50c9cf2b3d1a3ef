/*
 * Supplies the trace line with what it needs from the system: thread id, tick count and time for
 * the header, and an optional lock. A line runs from beginLine() to endLine(), and the lock is
 * held for that whole span, so the two calls must be paired on one thread.
 */
#include "qoapal/trace.h"

#include "dsc/clock.h"

namespace nQOAPAL000 {

namespace {

// System ticks since start-up: both sides in nanoseconds (the calibrated increment is one).
uint64_t tickCount() noexcept {
    // Rounded up to whole ticks: with an increment of 15625000 ns, 100 ms are 6.4 ticks and give
    // 7. An increment of 0 would divide by zero and is replaced by 1.
    uint64_t increment = clockCalibration().systemTimeIncrement;
    if (increment == 0) increment = 1;
    const uint64_t nanoseconds = GetTickCount64() * 1000000ull;
    return (nanoseconds + increment - 1) / increment;
}

uint64_t threadId() noexcept { return GetCurrentThreadId(); }

uint64_t systemTime() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

tTrace::tTrace(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth) noexcept
    : tTraceLine(destination, flags, headerWidth, depth), lock_{} {
    if (flags_.hasLock) {
        InitializeCriticalSection(&lock_);
        lockInitialised_ = true;
    }
}

tTrace::~tTrace() {
    if (lockInitialised_) {
        DeleteCriticalSection(&lock_);
        lockInitialised_ = false;
    }
}

void tTrace::beginLine(const char* component, int32_t line, const char* file) {
    if (lockInitialised_) EnterCriticalSection(&lock_);
    writeHeader(component, line, file, tTraceHeaderSource{&threadId, &tickCount, &systemTime});
}

void tTrace::endLine() {
    // The line is finished before the lock is left, or another thread could write into the shared
    // buffer.
    finishLine();
    if (lockInitialised_) LeaveCriticalSection(&lock_);
}

tTrace& globalTrace() {
    // Never destroyed: code running during exit may still trace.
    static tConsoleTraceDestination& console = *new tConsoleTraceDestination;
    // Width 50 means 49 columns of fields, then the closing bracket and a blank.
    static tTrace& trace = *new tTrace(&console,
                        tTraceFlags{.enabled = true, .showComponent = true, .showLine = true, .showFile = true,
                                    .indent = true, .limitHeader = true},
                        50, 0);
    return trace;
}

}  // namespace nQOAPAL000
