/*
 * Builds the bracketed text in front of a trace line from the fields its flags select, in a fixed
 * order, then brings it to the wanted width and closes it. The caller's buffer must hold
 * kTraceHeaderCapacity characters; longer content is cut, never written past it.
 */
#include "qoapal/trace_header.h"

#include <algorithm>

#include "qoapal/number_format.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kVersion = "0.0.0d0";

// Both slash kinds count as separators; a path ending in one gives an empty name.
const char* baseName(const char* path) noexcept {
    const char* base = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

}  // namespace

size_t buildTraceHeader(const tTraceFlags& flags, uint64_t headerWidth, const char* component, int32_t line,
                        const char* file, const tTraceHeaderSource& source, char* header) noexcept {
    // The closing "] " always fits behind the widest header.
    constexpr size_t kFieldRoom = kTraceHeaderCapacity - 3;
    size_t length = 0;
    bool anyField = false;
    // The first field opens the bracket and later ones are joined with two dashes, as in
    // "[abc--12".
    auto field = [&](const char* text) {
        const char* separator = anyField ? "--" : "[";
        anyField = true;
        for (const char* parts[] = {separator, text}; const char* part : parts) {
            while (*part != 0 && length < kFieldRoom) header[length++] = *part++;
        }
    };
    char number[kFormatUnsignedBufferSize];
    if (flags.showComponent) field(component != nullptr ? component : "");
    if (flags.showVersion) field(kVersion);
    // The line number is printed as unsigned, so -1 would show as 4294967295.
    if (flags.showLine) {
        *formatDecimal(static_cast<uint32_t>(line), number) = 0;
        field(number);
    }
    if (flags.showFile) {
        const char* path = file != nullptr ? file : "";
        field(flags.fullPath ? path : baseName(path));
    }
    if (flags.showThreadId) {
        formatUnsigned(number, source.threadId(), 16);
        field(number);
    }
    if (flags.showTickCount) {
        formatUnsigned(number, source.tickCount(), 10);
        field(number);
    }
    if (flags.showTime) {
        formatUnsigned(number, source.systemTime(), 10);
        field(number);
    }

    // One column is set aside for the bracket. Width 10 with only the component "abc" gives
    // "[abc", five dashes up to 9 characters, then "] ".
    const size_t width = headerWidth > 0 ? static_cast<size_t>(std::min<uint64_t>(headerWidth - 1, kFieldRoom)) : 0;
    if (flags.limitHeader && length > width) length = width;
    while (length < width) header[length++] = anyField ? '-' : ' ';
    // A limited header of width 0 stays entirely empty, without even the closing part.
    if (!flags.limitHeader || headerWidth != 0) {
        header[length++] = anyField ? ']' : ' ';
        header[length++] = ' ';
    }
    header[length] = 0;
    return length;
}

}  // namespace nQOAPAL000
