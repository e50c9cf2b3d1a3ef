/*
 * Binds to a fixed-size text field and replaces its text, with every check made before the first
 * write, so a refused text changes nothing.
 */
#include "sass/c_string_wrapper.h"

#include <cstring>

#include "sass/switch_state_errors.h"

namespace sass {

CStringWrapper::CStringWrapper(char* field) : field_(field) {
    if (field_ == nullptr) {
        raiseNullCharArray();
    }
    if (std::memchr(field_, '\0', kCapacity) == nullptr) {
        raiseMalformedString();
    }
}

void CStringWrapper::assign(const char* text) {
    if (text == nullptr) {
        raiseNullCharArray();
    }
    // A 31-character text still fits with its NUL; one of 32 is refused.
    const std::size_t length = strnlen(text, kCapacity);
    if (length >= kCapacity) {
        raiseStringTooLong();
    }
    std::memcpy(field_, text, length + 1);
}

}  // namespace sass
