// The driver's growable containers. Failures go to the status record (string, word array) or to
// a flag that stlStatus::check turns into -52000 (byte array).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {
// Apart from the user-mode string of the same name, so the two never meet at link time.
inline namespace kernel {

class tBasicString {
public:
    static constexpr uint64_t kFirstCapacity = 127;

    tBasicString() noexcept = default;
    ~tBasicString();
    tBasicString(const tBasicString&) = delete;
    tBasicString& operator=(const tBasicString&) = delete;

    // Room for request characters: at least 127 the first time, then at least 1.5 times.
    void reserve(uint64_t request, nQOAPALS100::tStatus& status) noexcept;
    void append(const char* text, uint64_t count, nQOAPALS100::tStatus& status) noexcept;
    void append(const char* text, nQOAPALS100::tStatus& status) noexcept;
    void assign(const char* text, nQOAPALS100::tStatus& status) noexcept;
    void clear() noexcept;

    const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
    uint64_t length() const noexcept { return length_; }
    uint64_t capacity() const noexcept { return capacity_; }

private:
    char* data_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t length_ = 0;
};

}  // namespace kernel

// 32-bit words (command words, relay-initialisation words); grows to exactly what is asked.
class U32Array {
public:
    static constexpr uint64_t kLargestCount = (uint64_t{1} << 62) - 1;

    U32Array() noexcept = default;
    ~U32Array();
    U32Array(const U32Array&) = delete;
    U32Array& operator=(const U32Array&) = delete;

    void reserve(uint64_t count, nQOAPALS100::tStatus& status) noexcept;
    // A raw block for count words (at least one); the caller frees it with freeBlock.
    static uint32_t* allocate(uint64_t count, nQOAPALS100::tStatus& status) noexcept;
    // Appends when there is room or room can be made.
    void pushBack(uint32_t word, nQOAPALS100::tStatus& status) noexcept;
    void clear() noexcept { count_ = 0; }

    uint64_t capacity() const noexcept { return capacity_; }
    uint64_t size() const noexcept { return count_; }
    uint32_t* data() noexcept { return data_; }
    const uint32_t* data() const noexcept { return data_; }
    uint32_t operator[](uint64_t index) const noexcept { return data_[index]; }

private:
    uint64_t capacity_ = 0;
    uint64_t count_ = 0;
    uint32_t* data_ = nullptr;
};

// Bytes received from user mode; a failed growth only sets a flag.
class ByteArray {
public:
    ByteArray() noexcept = default;
    ~ByteArray();
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    void reserve(uint64_t count) noexcept;
    // Appends count bytes, growing as needed; on failure sets the flag and appends nothing.
    void append(const uint8_t* bytes, uint64_t count) noexcept;

    uint64_t capacity() const noexcept { return capacity_; }
    uint64_t size() const noexcept { return count_; }
    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    bool allocationFailed() const noexcept { return allocationFailed_ != 0; }

private:
    uint64_t capacity_ = 0;
    uint64_t count_ = 0;
    uint8_t* data_ = nullptr;
    uint8_t allocationFailed_ = 0;
};

}  // namespace nQOAPAL000

namespace stlStatus {
// -52000 when the array could not grow while it was filled.
void check(const nQOAPAL000::ByteArray& array, nQOAPALS100::tStatus& status) noexcept;
}  // namespace stlStatus
