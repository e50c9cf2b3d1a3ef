// The trace writer's switches and the header line it starts each entry with, shared by the
// user-mode and the kernel trace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nQOAPAL000 {

struct tTraceFlags {
    bool enabled = false;
    bool showComponent = false;
    bool showVersion = false;
    bool showLine = false;
    bool showFile = false;
    bool fullPath = false;
    bool showTickCount = false;
    bool showTime = false;
    bool showThreadId = false;
    bool hasLock = false;
    bool indent = false;
    bool limitHeader = false;
    bool muted = false;
};

// What the platform supplies for the fields it owns (read only when their switch is on).
struct tTraceHeaderSource {
    uint64_t (*threadId)() noexcept;
    uint64_t (*tickCount)() noexcept;
    uint64_t (*systemTime)() noexcept;
};

inline constexpr size_t kTraceHeaderCapacity = 512;

// "[" and the enabled fields joined by "--" (component, version, line, file, thread, ticks, time),
// cut or padded with "-" to headerWidth - 1 characters, then "] " ("  " without fields).
// header holds kTraceHeaderCapacity bytes; answers the text's length.
size_t buildTraceHeader(const tTraceFlags& flags, uint64_t headerWidth, const char* component, int32_t line,
                        const char* file, const tTraceHeaderSource& source, char* header) noexcept;

}  // namespace nQOAPAL000
