// The line-buffered trace writer and its console destination, shared by the user-mode and the
// kernel trace; each adds its own lock and the platform readings of the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoapal/trace_header.h"

namespace nQOAPAL000 {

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

// One line at a time to the destination: header, indentation, then text, cut into pieces that fit
// the line buffer. Text written while muted or disabled is dropped.
class tTraceLine {
public:
    static constexpr size_t kLineBufferSize = 253;  // 252 characters and a terminator

    tTraceLine(const tTraceLine&) = delete;
    tTraceLine& operator=(const tTraceLine&) = delete;

    void writeText(const char* text);
    void writeChar(char c);
    void writeUnsigned(uint64_t value);
    void writeTextLimited(const char* text, uint64_t limit, uint64_t* written);
    void writeRangeLimited(const char* range, uint64_t length, uint64_t limit, uint64_t* written);

    void setMuted(bool muted) noexcept { flags_.muted = muted; }
    void setDepth(int32_t depth) noexcept { depth_ = depth; }
    int32_t depth() const noexcept { return depth_; }
    const tTraceFlags& flags() const noexcept { return flags_; }

protected:
    tTraceLine(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth, int32_t depth) noexcept;
    ~tTraceLine() { flags_.enabled = false; }

    // The header from the platform's readings, then the indentation of the depth (never below 0).
    void writeHeader(const char* component, int32_t line, const char* file, const tTraceHeaderSource& source);
    // Line break and unmute.
    void finishLine();

    tTraceFlags flags_;

private:
    void put(char c);
    void flushLine();
    bool writing() const noexcept { return flags_.enabled && !flags_.muted; }

    iTraceDestination* destination_;
    uint64_t headerWidth_;
    int32_t depth_;
    char line_[kLineBufferSize] = {};
    size_t position_ = 0;
};

}  // namespace nQOAPAL000
