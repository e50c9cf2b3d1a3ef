/*
 * Copies as much of a text as fits behind what the buffer already holds, and returns false when it
 * was cut.
 */
#include "hxivi/erroraccessor/TextCursor.h"

#include <algorithm>
#include <cstring>

namespace hxivi {

bool TextCursor::append(const char* text) noexcept {
    const std::uint64_t n = text == nullptr ? 0 : std::strlen(text);
    if (n == 0) return true;
    if (capacity_ == 0 || length_ + 1 >= capacity_) return false;
    // Capacity 8 and length 5 leave room for 2, plus the NUL.
    const std::uint64_t room = capacity_ - length_ - 1;
    const std::uint64_t count = std::min(n, room);
    std::memcpy(buffer_ + length_, text, count);
    length_ += count;
    buffer_[length_] = 0;
    return room >= n;
}

}  // namespace hxivi
