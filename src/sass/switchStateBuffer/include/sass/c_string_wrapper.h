// The 32-byte topology-name field at the start of the switch-state buffer.
#pragma once

#include <cstddef>

namespace sass {

class CStringWrapper {
public:
    static constexpr std::size_t kCapacity = 32;

    // field: the first byte of the 32-byte field; it must already hold a NUL within them.
    explicit CStringWrapper(char* field);
    CStringWrapper(const CStringWrapper&) = delete;
    CStringWrapper& operator=(const CStringWrapper&) = delete;
    virtual ~CStringWrapper() = default;

    // Copies text and its NUL to the start of the field (at most 31 characters); the bytes
    // after the NUL keep their values.
    void assign(const char* text);
    const char* c_str() const noexcept { return field_; }
    std::size_t capacity() const noexcept { return kCapacity; }

private:
    char* field_;
};

}  // namespace sass
