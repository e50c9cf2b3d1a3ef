// Line-buffered trace writer with a configurable header, on user-mode services (critical section,
// tick count, thread id).
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoapal/trace_line.h"

namespace nQOAPAL000 {

class tTrace final : public tTraceLine {
public:
    tTrace(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth = 0) noexcept;
    ~tTrace();
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;

    // Takes the lock (when the trace has one), writes the header and the indentation.
    void beginLine(const char* component, int32_t line, const char* file);
    // Line break, unmute, release the lock.
    void endLine();

private:
    CRITICAL_SECTION lock_;
    bool lockInitialised_ = false;
};

// The module's trace (storage-map dumps): component, line, file, indent, header limited to 50.
tTrace& globalTrace();

}  // namespace nQOAPAL000
