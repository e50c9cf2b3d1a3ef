/*
 * Builds one debug line in a caller's fixed buffer: a bracketed prefix with fixed columns, the
 * formatted message and a suffix. A small writer tracks the position, cuts whatever does not fit
 * and keeps the text terminated. The formatter writes the message straight into the rest of the
 * buffer, and the writer is then moved past it.
 */
#include "debug_line.h"

#include <cstring>

namespace nQOAPAL000 {

namespace {

constexpr size_t kComponentColumns = 10;
constexpr size_t kPathColumns = 32;
constexpr uint32_t kLineModulus = 10000;  // the line keeps its last four digits

// Appends to a fixed line, stopping at its end and keeping it terminated.
class tLineWriter {
public:
    // Needs a size of at least 1, because the terminator is written at once.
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
            // The tail of a path tells more than its start: of 40 characters in 32 columns, the
            // first 8 are skipped.
            text(value + (length - width));
        } else {
            repeat(' ', width - length);
            text(value);
        }
    }
    void fourDigits(uint32_t value) noexcept {
        char digits[5];
        // Filled from the last digit backwards, which gives leading zeros: 123 becomes "0123".
        for (int i = 3; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        digits[4] = 0;
        text(digits);
    }
    // Unchecked: count must be the length of terminated text already written at end().
    void grow(size_t count) noexcept { length_ += count; }
    char* end() noexcept { return buffer_ + length_; }
    size_t room() const noexcept { return size_ - length_; }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

void formatLocatedLine(char* buffer, size_t size, const char* component, const tSourceLocation& location,
                       tFormatFunction formatter, const char* format, va_list arguments) noexcept {
    if (buffer == nullptr || size == 0) return;
    tLineWriter writer(buffer, size);
    writer.text("[");
    writer.rightAligned(component, kComponentColumns);
    writer.text("|");
    writer.rightAligned(location.file, kPathColumns);
    writer.text("|");
    writer.fourDigits(static_cast<uint32_t>(location.line) % kLineModulus);
    writer.text("] ");

    const char* suffix = location.suffix != nullptr ? location.suffix : "";
    const size_t suffixLength = std::strlen(suffix);
    // There must be room for at least one message character, the suffix and the terminator;
    // otherwise the message is left out.
    if (writer.room() > suffixLength + 1) {
        // With 10 bytes left and a suffix of 1, the formatter gets 9: 8 characters and its
        // terminator, which the suffix then overwrites.
        const size_t messageRoom = writer.room() - suffixLength;
        char* message = writer.end();
        message[0] = 0;
        formatter(message, messageRoom, format, arguments);
        // Holds the message within its share even if a replaced formatter does not terminate what
        // it cuts.
        message[messageRoom - 1] = 0;
        writer.grow(std::strlen(message));
    }
    writer.text(suffix);
}

}  // namespace nQOAPAL000
