#include "qoapal/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dsc/clock.h"
#include "qoapal/debug_print.h"
#include "qoapal/number_format.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kConsoleDescription = " --destination apal";

// System ticks since start-up: both sides in nanoseconds (the calibrated increment is one).
uint64_t tickCount() noexcept {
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

void tConsoleTraceDestination::writeLimited(const char* text, uint64_t count) {
    char format[32];
    std::snprintf(format, sizeof format, "%%.%llus", static_cast<unsigned long long>(count));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    qosdbg_printf(format, text);
#pragma GCC diagnostic pop
}

void tConsoleTraceDestination::write(const char* text) { qosdbg_printf("%s", text); }

void tConsoleTraceDestination::getDescription(char* buffer, int32_t size, uint32_t* lengthNeeded) {
    const size_t length = std::strlen(kConsoleDescription);
    if (buffer != nullptr && size > 0) {
        const size_t count = std::min(length, static_cast<size_t>(size) - 1);
        std::memcpy(buffer, kConsoleDescription, count);
        buffer[count] = 0;
    }
    if (lengthNeeded != nullptr) *lengthNeeded = static_cast<uint32_t>(length + 1);
}

tTrace::tTrace(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth) noexcept
    : destination_(destination), flags_(flags), headerWidth_(headerWidth), depth_(depth), lock_{} {
    if (flags_.hasLock) {
        InitializeCriticalSection(&lock_);
        lockInitialised_ = true;
    }
}

tTrace::~tTrace() {
    flags_.enabled = false;
    if (lockInitialised_) {
        DeleteCriticalSection(&lock_);
        lockInitialised_ = false;
    }
}

void tTrace::beginLine(const char* component, int32_t line, const char* file) {
    if (lockInitialised_) EnterCriticalSection(&lock_);

    char header[kTraceHeaderCapacity];
    buildTraceHeader(flags_, headerWidth_, component, line, file, tTraceHeaderSource{&threadId, &tickCount, &systemTime},
                     header);
    writeText(header);
    if (depth_ < 0) depth_ = 0;
    if (flags_.indent) {
        for (int32_t i = 0; i < depth_; ++i) writeText("  ");
    }
}

void tTrace::put(char c) {
    line_[position_++] = c;
    if (c == '\n' || position_ == kLineBufferSize - 1) flushLine();
}

void tTrace::flushLine() {
    line_[position_] = 0;
    if (destination_ != nullptr && position_ > 0) destination_->write(line_);
    position_ = 0;
}

void tTrace::writeText(const char* text) {
    if (!writing() || text == nullptr) return;
    while (*text != 0) put(*text++);
}

void tTrace::writeChar(char c) {
    if (writing()) put(c);
}

void tTrace::writeUnsigned(uint64_t value) {
    char number[kFormatUnsignedBufferSize];
    formatUnsigned(number, value, 10);
    writeText(number);
}

void tTrace::writeTextLimited(const char* text, uint64_t limit, uint64_t* written) {
    if (text == nullptr) return;
    writeRangeLimited(text, std::strlen(text), limit, written);
}

void tTrace::writeRangeLimited(const char* range, uint64_t length, uint64_t limit, uint64_t* written) {
    if (!writing() || range == nullptr) return;
    const uint64_t already = written != nullptr ? *written : 0;
    const uint64_t allowed = limit > already ? limit - already : 0;
    const uint64_t count = std::min(length, allowed);
    for (uint64_t i = 0; i < count; ++i) put(range[i]);
    if (written != nullptr) *written += count;
}

void tTrace::endLine() {
    // A muted line's header is dropped, not carried into the next line.
    if (flags_.muted) position_ = 0;
    writeChar('\n');
    flags_.muted = false;
    if (lockInitialised_) LeaveCriticalSection(&lock_);
}

tTrace& globalTrace() {
    static tConsoleTraceDestination console;
    static tTrace trace(&console,
                        tTraceFlags{.enabled = true, .showComponent = true, .showLine = true, .showFile = true,
                                    .indent = true, .limitHeader = true},
                        50, 0);
    return trace;
}

}  // namespace nQOAPAL000
