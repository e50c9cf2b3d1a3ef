/*
 * Brackets a trace line with an optional fast mutex and fills its header from the kernel's thread,
 * tick and time readings. beginLine writes the header, the caller adds text, and endLine finishes
 * the line. With the lock on, the mutex is held between the two calls, so they must be paired on
 * one thread.
 */
#include "qoapal/kernel/trace.h"

namespace nQOAPAL000 {
inline namespace kernel {

namespace {

// The address of the current thread's object, as the kernel shows a thread.
uint64_t threadId() noexcept { return reinterpret_cast<uintptr_t>(PsGetCurrentThreadId()); }

uint64_t tickCount() noexcept {
    LARGE_INTEGER ticks{};
    KeQueryTickCount(&ticks);
    return static_cast<uint64_t>(ticks.QuadPart);
}

uint64_t systemTime() noexcept {
    LARGE_INTEGER now{};
    KeQuerySystemTime(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

}  // namespace

tTrace::tTrace(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth) noexcept
    : tTraceLine(destination, flags, headerWidth, depth) {
    if (flags_.hasLock) ExInitializeFastMutex(&lock_);
}

void tTrace::beginLine(const char* component, int32_t line, const char* file) {
    // Taken before the header is written, so another thread's line cannot mix into this one.
    if (flags_.hasLock) ExAcquireFastMutex(&lock_);
    writeHeader(component, line, file, tTraceHeaderSource{&threadId, &tickCount, &systemTime});
}

void tTrace::endLine() {
    finishLine();
    if (flags_.hasLock) ExReleaseFastMutex(&lock_);
}

tTrace& kernelTrace() {
    static tConsoleTraceDestination console;
    // The trace keeps a pointer to the console, which is therefore static too and built first.
    static tTrace trace(&console,
                        tTraceFlags{.enabled = true, .showComponent = true, .showLine = true, .showFile = true,
                                    .indent = true, .limitHeader = true},
                        50, 0);
    return trace;
}

}  // namespace kernel
}  // namespace nQOAPAL000
