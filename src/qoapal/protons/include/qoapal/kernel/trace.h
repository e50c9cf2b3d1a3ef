// Kernel form of the line-buffered trace writer: the user-mode interface (qoapal/trace.h) on
// kernel services (fast mutex, system tick count, thread object address).
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/trace_line.h"

namespace nQOAPAL000 {
// Apart from the user-mode class of the same name, so the two never meet at link time.
inline namespace kernel {

class tTrace final : public tTraceLine {
public:
    tTrace(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth = 0) noexcept;
    ~tTrace() = default;
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;

    // Takes the lock (when the trace has one), writes the header and the indentation.
    void beginLine(const char* component, int32_t line, const char* file);
    // Line break, unmute, release the lock.
    void endLine();

private:
    FAST_MUTEX lock_{};
};

// The driver's static trace: component "qozr9_driver", line, file base name, header of 49
// characters then "] ", indentation at depth 0, no lock.
tTrace& kernelTrace();

}  // namespace kernel
}  // namespace nQOAPAL000
