#include "qoapal/kernel/debug_print.h"

#include <wdm.h>

#include <atomic>
#include <cstring>

#include "qoapal/kernel/component.h"

namespace nQOAPAL000 {

namespace {

constexpr size_t kComponentColumns = 10;
constexpr size_t kPathColumns = 32;
constexpr uint32_t kLineModulus = 10000;  // the line keeps its last four digits

// _vsnprintf leaves a cut text unterminated; the last byte is always made a NUL.
__attribute__((format(printf, 3, 0))) int kernelFormatter(char* buffer, size_t size, const char* format,
                                                          va_list arguments) {
    if (buffer == nullptr || size == 0) return -1;
    const int result = _vsnprintf(buffer, size, format, arguments);
    buffer[size - 1] = 0;
    return result;
}

void kernelOutput(const char* text) { qosdbg_writeDebugger(text); }

void kernelAssertionHook(const tSourceLocation&, const char*) { DbgBreakPoint(); }

std::atomic<tFormatFunction> gFormatter{&kernelFormatter};
std::atomic<tOutputFunction> gOutput{&kernelOutput};
std::atomic<tAssertionHook> gAssertionHook{&kernelAssertionHook};

// Appends to a fixed line, stopping at its end and keeping it terminated.
class tLineWriter {
public:
    tLineWriter(char* buffer, size_t size) noexcept : buffer_(buffer), size_(size) { buffer_[0] = 0; }

    void text(const char* text) noexcept {
        if (text == nullptr) return;
        while (*text != 0 && length_ + 1 < size_) buffer_[length_++] = *text++;
        buffer_[length_] = 0;
    }
    // Right-aligned in width columns; a longer text keeps its last width characters.
    void rightAligned(const char* value, size_t width) noexcept {
        if (value == nullptr) value = "";
        const size_t length = std::strlen(value);
        if (length >= width) {
            text(value + (length - width));
            return;
        }
        for (size_t i = length; i < width && length_ + 1 < size_; ++i) buffer_[length_++] = ' ';
        text(value);
    }
    void lineNumber(uint32_t line) noexcept {
        char digits[5];
        for (int i = 3; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + line % 10);
            line /= 10;
        }
        digits[4] = 0;
        text(digits);
    }
    size_t length() const noexcept { return length_; }
    void grow(size_t count) noexcept { length_ += count; }
    char* end() noexcept { return buffer_ + length_; }
    size_t room() const noexcept { return size_ - length_; }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

tFormatFunction setDebugFormatter(tFormatFunction formatter) noexcept {
    return gFormatter.exchange(formatter != nullptr ? formatter : &kernelFormatter);
}

tOutputFunction setDebugOutput(tOutputFunction output) noexcept {
    return gOutput.exchange(output != nullptr ? output : &kernelOutput);
}

tAssertionHook setAssertionHook(tAssertionHook hook) noexcept {
    return gAssertionHook.exchange(hook != nullptr ? hook : &kernelAssertionHook);
}

}  // namespace nQOAPAL000

using namespace nQOAPAL000;

namespace {

__attribute__((format(printf, 1, 0))) void vprintLine(const char* format, va_list arguments) {
    char line[kKernelDebugLineSize];
    line[0] = 0;
    gFormatter.load()(line, sizeof line, format, arguments);
    line[kKernelDebugLineSize - 1] = 0;
    gOutput.load()(line);
}

}  // namespace

void qosdbg_writeDebugger(const char* text) { DbgPrint("%s", text != nullptr ? text : ""); }

void qosdbg_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintLine(format, arguments);
    va_end(arguments);
}

void qosdbg_printfAtLevel(int32_t level, const char* format, ...) {
    if (level < kTraceLevelWarning) return;
    va_list arguments;
    va_start(arguments, format);
    vprintLine(format, arguments);
    va_end(arguments);
}

int qosdbg_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = gFormatter.load()(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

void qosdbg_vprintLocated(const tSourceLocation& location, const char* format, va_list arguments) {
    char line[kKernelDebugLineSize];
    tLineWriter writer(line, sizeof line);
    writer.text("[");
    writer.rightAligned(kDriverComponent, kComponentColumns);
    writer.text("|");
    writer.rightAligned(location.file, kPathColumns);
    writer.text("|");
    writer.lineNumber(static_cast<uint32_t>(location.line) % kLineModulus);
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
        writer.grow(std::strlen(message));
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
    qosdbg_printf("[%s|%s|%d] !!!ASSERT!!!\n", kDriverComponent, location.file != nullptr ? location.file : "",
                  location.line);
    qosdbg_printLocated(location, "%s", assertion != nullptr ? assertion : "");
    qosdbg_printLocatedAtLevel(kTraceLevelWarning, location, "%s", message != nullptr ? message : "");
    gAssertionHook.load()(location, assertion);
}
