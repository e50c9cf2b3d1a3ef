// A growable byte buffer from the pool that never throws: a failed allocation reports -52000 in
// the status and leaves the vector as it was. Used for request buffers and flash sector caches.
#pragma once

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

class ByteVector {
public:
    ByteVector() noexcept = default;
    // n bytes, all zero; on allocation failure the vector stays empty.
    ByteVector(uint64_t n, nQOAPALS100::tStatus& status) noexcept;
    ~ByteVector();
    ByteVector(const ByteVector&) = delete;
    ByteVector& operator=(const ByteVector&) = delete;

    // Capacity for at least n bytes (a block of at least one byte is always allocated).
    void reserve(uint64_t n, nQOAPALS100::tStatus& status) noexcept;
    // Becomes a copy of [first, last), which may lie inside the vector itself.
    void assign(const uint8_t* first, const uint8_t* last, nQOAPALS100::tStatus& status) noexcept;
    // Inserts [first, last) before position (0..size); the source may lie inside the vector.
    void insert(uint64_t position, const uint8_t* first, const uint8_t* last, nQOAPALS100::tStatus& status) noexcept;

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    uint64_t size() const noexcept { return size_; }
    uint64_t capacity() const noexcept { return capacity_; }

private:
    bool holds(const uint8_t* p) const noexcept { return data_ != nullptr && p >= data_ && p < data_ + capacity_; }
    // Replaces the storage by a new block of `capacity` bytes holding a copy of the current bytes.
    bool regrow(uint64_t capacity, nQOAPALS100::tStatus& status) noexcept;

    uint64_t capacity_ = 0;
    uint64_t size_ = 0;
    uint8_t* data_ = nullptr;
};

}  // namespace nQOAPAL000
