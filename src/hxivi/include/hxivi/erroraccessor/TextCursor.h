// A bounded text builder over a caller's buffer: the text is always NUL-terminated and never
// longer than capacity - 1.
#pragma once

#include <cstdint>

namespace hxivi {

class TextCursor {
public:
    // A buffer of capacity bytes (none written when capacity is 0); the text starts empty.
    TextCursor(char* buffer, std::uint64_t capacity) noexcept : buffer_(buffer), capacity_(capacity), length_(0) {
        if (capacity_ != 0) buffer_[0] = 0;
    }

    // Appends what fits of text; true when the whole text fit (or it was empty or null).
    bool append(const char* text) noexcept;

    std::uint64_t length() const noexcept { return length_; }
    const char* text() const noexcept { return buffer_; }

private:
    char* buffer_;
    std::uint64_t capacity_;
    std::uint64_t length_;
};

}  // namespace hxivi
