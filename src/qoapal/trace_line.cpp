/*
 * Collects trace text in a line buffer and hands it to the destination in pieces, at each newline
 * or when the buffer is full. The text and number writers end in put(), the one place that stores
 * a character, so the buffer limit is kept there. A line starts with writeHeader() and ends with
 * finishLine(), which also lifts the muting.
 */
#include "qoapal/trace_line.h"

#include <algorithm>
#include <cstring>

#include "qoapal/debug_print.h"
#include "qoapal/number_format.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kConsoleDescription = " --destination apal";
constexpr size_t kLengthFormatSize = 32;

}  // namespace

void tConsoleTraceDestination::writeLimited(const char* text, uint64_t count) {
    // "%.<count>s": the range's length as the precision.
    char format[kLengthFormatSize] = "%.";
    // A count of 5 gives "%.5s", so the range needs no terminator. The largest count has 10
    // digits, which makes 14 characters with the terminator and fits the 32.
    char* end = formatDecimal(static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu)), format + 2);
    end[0] = 's';
    end[1] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    qosdbg_printf(format, text);
#pragma GCC diagnostic pop
}

void tConsoleTraceDestination::write(const char* text) { qosdbg_printf("%s", text); }

// Cuts the text to the buffer but reports the full need, 20 with the terminator. A size of 5
// receives " --d", and a null buffer only asks for the size.
void tConsoleTraceDestination::getDescription(char* buffer, int32_t size, uint32_t* lengthNeeded) {
    const size_t length = std::strlen(kConsoleDescription);
    if (buffer != nullptr && size > 0) {
        const size_t count = std::min(length, static_cast<size_t>(size) - 1);
        std::memcpy(buffer, kConsoleDescription, count);
        buffer[count] = 0;
    }
    if (lengthNeeded != nullptr) *lengthNeeded = static_cast<uint32_t>(length + 1);
}

tTraceLine::tTraceLine(iTraceDestination* destination, const tTraceFlags& flags, uint64_t headerWidth,
                       int32_t depth) noexcept
    : flags_(flags), destination_(destination), headerWidth_(headerWidth), depth_(depth) {}

void tTraceLine::writeHeader(const char* component, int32_t line, const char* file, const tTraceHeaderSource& source) {
    char header[kTraceHeaderCapacity];
    buildTraceHeader(flags_, headerWidth_, component, line, file, source, header);
    writeText(header);
    // A negative depth is reset for good, so later lines indent from 0 again.
    if (depth_ < 0) depth_ = 0;
    if (flags_.indent) {
        for (int32_t i = 0; i < depth_; ++i) writeText("  ");
    }
}

void tTraceLine::put(char c) {
    line_[position_++] = c;
    // The last place is kept for the terminator that flushLine() writes, so an overlong line
    // leaves in several pieces.
    if (c == '\n' || position_ == kLineBufferSize - 1) flushLine();
}

void tTraceLine::flushLine() {
    line_[position_] = 0;
    if (destination_ != nullptr && position_ > 0) destination_->write(line_);
    // Reset even without a destination; otherwise put() would run past the buffer.
    position_ = 0;
}

void tTraceLine::writeText(const char* text) {
    if (!writing() || text == nullptr) return;
    while (*text != 0) put(*text++);
}

void tTraceLine::writeChar(char c) {
    if (writing()) put(c);
}

void tTraceLine::writeUnsigned(uint64_t value) {
    char number[kFormatUnsignedBufferSize];
    formatUnsigned(number, value, 10);
    writeText(number);
}

void tTraceLine::writeTextLimited(const char* text, uint64_t limit, uint64_t* written) {
    if (text == nullptr) return;
    writeRangeLimited(text, std::strlen(text), limit, written);
}

// The limit covers several calls through the running total in written: with limit 10 and 7 already
// written, a range of 5 puts out 3. A total beyond the limit gives 0 instead of wrapping, and
// without a total each call has the whole limit.
void tTraceLine::writeRangeLimited(const char* range, uint64_t length, uint64_t limit, uint64_t* written) {
    if (!writing() || range == nullptr) return;
    const uint64_t already = written != nullptr ? *written : 0;
    const uint64_t allowed = limit > already ? limit - already : 0;
    const uint64_t count = std::min(length, allowed);
    for (uint64_t i = 0; i < count; ++i) put(range[i]);
    if (written != nullptr) *written += count;
}

void tTraceLine::finishLine() {
    // A muted line's header is dropped, not carried into the next line.
    if (flags_.muted) position_ = 0;
    // The newline makes put() flush what the line still holds.
    writeChar('\n');
    flags_.muted = false;
}

}  // namespace nQOAPAL000
