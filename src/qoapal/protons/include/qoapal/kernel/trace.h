// Kernel form of the line-buffered trace writer: the user-mode interface (qoapal/trace.h) on
// kernel services (fast mutex, system tick count, thread object address).
#pragma once

#include <wdm.h>

#include <cstddef>
#include <cstdint>

#include "qoapal/trace_header.h"

namespace nQOAPAL000 {
// Apart from the user-mode classes of the same names, so the two never meet at link time.
inline namespace kernel {

class iTraceDestination {
public:
    virtual ~iTraceDestination() = default;
    virtual void writeLimited(const char* text, uint64_t count) = 0;
    virtual void write(const char* text) = 0;
    virtual void flush() = 0;
    // Copies the description (truncated, terminated) and reports its length + 1.
    virtual void getDescription(char* buffer, int32_t size, uint32_t* lengthNeeded) = 0;
    virtual bool isReady() = 0;
    virtual void close() = 0;
    virtual const char* getName() = 0;
};

// Prints through qosdbg_printf.
class tConsoleTraceDestination final : public iTraceDestination {
public:
    void writeLimited(const char* text, uint64_t count) override;
    void write(const char* text) override;
    void flush() override {}
    void getDescription(char* buffer, int32_t size, uint32_t* lengthNeeded) override;
    bool isReady() override { return true; }
    void close() override {}
    const char* getName() override { return "qosdbg_printf"; }
};

class tTrace {
public:
    static constexpr size_t kLineBufferSize = 253;  // 252 characters and a terminator

    tTrace(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth = 0) noexcept;
    ~tTrace();
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;

    // Takes the lock (when the trace has one), writes the header and the indentation.
    void beginLine(const char* component, int32_t line, const char* file);
    void writeText(const char* text);
    void writeChar(char c);
    void writeUnsigned(uint64_t value);
    void writeTextLimited(const char* text, uint64_t limit, uint64_t* written);
    void writeRangeLimited(const char* range, uint64_t length, uint64_t limit, uint64_t* written);
    // Line break, unmute, release the lock.
    void endLine();

    void setMuted(bool muted) noexcept { flags_.muted = muted; }
    void setDepth(int32_t depth) noexcept { depth_ = depth; }
    int32_t depth() const noexcept { return depth_; }
    const tTraceFlags& flags() const noexcept { return flags_; }

private:
    void put(char c);
    void flushLine();
    bool writing() const noexcept { return flags_.enabled && !flags_.muted; }

    iTraceDestination* destination_;
    tTraceFlags flags_;
    uint64_t headerWidth_;
    int32_t depth_;
    FAST_MUTEX lock_{};
    char line_[kLineBufferSize] = {};
    size_t position_ = 0;
};

// The driver's static trace: component "qozr9_driver", line, file base name, header of 49
// characters then "] ", indentation at depth 0, no lock.
tTrace& kernelTrace();

}  // namespace kernel
}  // namespace nQOAPAL000
