#include "qoapal/debug_print.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace nQOAPAL000 {

namespace {

constexpr const char* kComponent = "qozr9";
constexpr size_t kComponentColumns = 10;
constexpr size_t kPathColumns = 32;
constexpr uint32_t kLineModulus = 10000;  // the line keeps its last four digits

// Marked as a vprintf-style function so the forwarded format counts as checked: callers' formats
// are checked where they are written (the printf attributes in the header).
__attribute__((format(printf, 3, 0))) int defaultFormatter(char* buffer, size_t size, const char* format,
                                                           va_list arguments) {
    return _vsnprintf_s(buffer, size, _TRUNCATE, format, arguments);
}

void defaultOutput(const char* text) { OutputDebugStringA(text); }

void defaultAssertionHook(const tSourceLocation&, const char*) { DebugBreak(); }

std::atomic<tFormatFunction> gFormatter{&defaultFormatter};
std::atomic<tOutputFunction> gOutput{&defaultOutput};
std::atomic<tAssertionHook> gAssertionHook{&defaultAssertionHook};

// Appends to a fixed line, stopping at its end and keeping it terminated.
class tLineWriter {
public:
    tLineWriter(char* buffer, size_t size) noexcept : buffer_(buffer), size_(size) { buffer_[0] = 0; }

    void text(const char* text) noexcept {
        if (text == nullptr) return;
        while (*text != 0 && length_ + 1 < size_) buffer_[length_++] = *text++;
        buffer_[length_] = 0;
    }
    void repeat(char c, size_t count) noexcept {
        while (count-- > 0 && length_ + 1 < size_) buffer_[length_++] = c;
        buffer_[length_] = 0;
    }
    // Right-aligned in width columns; a longer text keeps its last width characters.
    void rightAligned(const char* value, size_t width) noexcept {
        if (value == nullptr) value = "";
        const size_t length = std::strlen(value);
        if (length >= width) {
            text(value + (length - width));
        } else {
            repeat(' ', width - length);
            text(value);
        }
    }
    size_t length() const noexcept { return length_; }
    void setLength(size_t length) noexcept { length_ = length; }
    char* end() noexcept { return buffer_ + length_; }
    size_t room() const noexcept { return size_ - length_; }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

tFormatFunction setDebugFormatter(tFormatFunction formatter) noexcept {
    return gFormatter.exchange(formatter != nullptr ? formatter : &defaultFormatter);
}

tOutputFunction setDebugOutput(tOutputFunction output) noexcept {
    return gOutput.exchange(output != nullptr ? output : &defaultOutput);
}

tAssertionHook setAssertionHook(tAssertionHook hook) noexcept {
    return gAssertionHook.exchange(hook != nullptr ? hook : &defaultAssertionHook);
}

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

void qosdbg_printf(const char* format, ...) {
    char line[kDebugLineSize];
    line[0] = 0;
    va_list arguments;
    va_start(arguments, format);
    gFormatter.load()(line, sizeof line, format, arguments);
    va_end(arguments);
    line[kDebugLineSize - 1] = 0;
    gOutput.load()(line);
}

int qosdbg_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = gFormatter.load()(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

void qosdbg_vprintLocated(const tSourceLocation& location, const char* format, va_list arguments) {
    char line[kDebugLineSize];
    tLineWriter writer(line, sizeof line);
    writer.text("[");
    writer.rightAligned(kComponent, kComponentColumns);
    writer.text("|");
    writer.rightAligned(location.file, kPathColumns);
    writer.text("|");
    char number[16];
    std::snprintf(number, sizeof number, "%04u", static_cast<uint32_t>(location.line) % kLineModulus);
    writer.text(number);
    writer.text("] ");

    // The message is cut so that the suffix (the line break) still fits.
    const char* suffix = location.suffix != nullptr ? location.suffix : "";
    const size_t suffixLength = std::strlen(suffix);
    if (writer.room() > suffixLength + 1) {
        const size_t messageRoom = writer.room() - suffixLength;
        char* message = writer.end();
        message[0] = 0;
        gFormatter.load()(message, messageRoom, format, arguments);
        message[messageRoom - 1] = 0;
        writer.setLength(writer.length() + std::strlen(message));
    }
    writer.text(suffix);
    gOutput.load()(line);
}

void qosdbg_printLocated(const tSourceLocation& location, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    qosdbg_vprintLocated(location, format, arguments);
    va_end(arguments);
}

void qosdbg_printLocatedAtLevel(int32_t level, const tSourceLocation& location, const char* format, ...) {
    if (level < kTraceLevelWarning) return;
    va_list arguments;
    va_start(arguments, format);
    qosdbg_vprintLocated(location, format, arguments);
    va_end(arguments);
}

void qosdbg_reportAssertion(const tSourceLocation& location, const char* assertion, const char* message) {
    qosdbg_printf("[%s|%s|%d] !!!ASSERT!!!\n", kComponent, location.file != nullptr ? location.file : "", location.line);
    qosdbg_printLocated(location, "%s", assertion != nullptr ? assertion : "");
    qosdbg_printLocatedAtLevel(kTraceLevelWarning, location, "%s", message != nullptr ? message : "");
    gAssertionHook.load()(location, assertion);
}
