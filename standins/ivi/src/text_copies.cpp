// Copies into a caller's buffer, always bounded.
#include <algorithm>
#include <cstring>

#include "engine.h"

namespace ivistandin {

ViStatus copyWithSizeProtocol(const std::string& text, ViInt32 size, ViChar* buffer) {
    const auto needed = static_cast<ViInt32>(text.size() + 1);
    // No room to write means a size query: the answer counts the terminator, so "abc" gives 4.
    if (size == 0 || buffer == nullptr) return needed;
    if (size < 0) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return VI_SUCCESS;
    }
    copyBounded(text, buffer, static_cast<std::size_t>(size));
    // With "abc", a size of 3 stores "ab" and returns 4, while a size of 4 stores everything and
    // returns VI_SUCCESS.
    return size < needed ? needed : VI_SUCCESS;
}

void copyBounded(const std::string& text, ViChar* buffer, std::size_t capacity) {
    if (capacity == 0) return;
    // One byte is kept back for the terminator.
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

}  // namespace ivistandin
