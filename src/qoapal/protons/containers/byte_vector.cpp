/*
 * Stores bytes in one owned block that is replaced by a larger one when space runs out. Every
 * operation that can allocate does nothing if the status is already fatal, and keeps the old
 * contents if allocation fails. Sources lying inside the vector itself are allowed and get
 * separate handling.
 */
#include "qoapal/kernel/byte_vector.h"

#include <cstring>

#include "qoapal/kernel/memory.h"

namespace nQOAPAL000 {

ByteVector::ByteVector(uint64_t n, nQOAPALS100::tStatus& status) noexcept {
    reserve(n, status);
    if (status.isFatal() || data_ == nullptr) return;
    std::memset(data_, 0, n);
    size_ = n;
}

ByteVector::~ByteVector() { freeBlock(data_); }

// The capacity must be at least size_, since all current bytes are copied. The old block is freed
// only once the new one is filled. Capacity 0 still allocates a byte, so data_ becomes non-null.
bool ByteVector::regrow(uint64_t capacity, nQOAPALS100::tStatus& status) noexcept {
    auto* block = static_cast<uint8_t*>(allocate(capacity == 0 ? 1 : capacity, status));
    if (block == nullptr) return false;
    if (size_ != 0) std::memcpy(block, data_, size_);
    freeBlock(data_);
    data_ = block;
    capacity_ = capacity;
    return true;
}

void ByteVector::reserve(uint64_t n, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    if (n <= capacity_ && data_ != nullptr) return;
    regrow(n, status);
}

void ByteVector::assign(const uint8_t* first, const uint8_t* last, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    const uint64_t count = static_cast<uint64_t>(last - first);
    // The existing block is reused only for an outside source; insert then finds enough capacity
    // and does not allocate.
    if (count <= capacity_ && data_ != nullptr && !holds(first)) {
        size_ = 0;
        insert(0, first, last, status);
        return;
    }
    // A copy in new storage, so a source inside the vector stays readable until it is taken.
    auto* block = static_cast<uint8_t*>(allocate(count == 0 ? 1 : count, status));
    if (block == nullptr) return;
    if (count != 0) std::memcpy(block, first, count);
    freeBlock(data_);
    data_ = block;
    capacity_ = count;
    size_ = count;
}

void ByteVector::insert(uint64_t position, const uint8_t* first, const uint8_t* last,
                        nQOAPALS100::tStatus& status) noexcept {
    // A position past the end is ignored without recording an error.
    if (status.isFatal() || position > size_) return;
    const uint64_t count = static_cast<uint64_t>(last - first);
    if (count == 0) return;
    if (count > UINT64_MAX - size_) {
        qohtl::apal::Allocator::reportOutOfMemory(status);
        return;
    }
    // A source inside the vector is copied aside first: the move below would change it.
    ByteVector aside;
    if (holds(first)) {
        aside.reserve(count, status);
        if (status.isFatal()) return;
        std::memcpy(aside.data_, first, count);
        first = aside.data_;
    }
    if (size_ + count > capacity_) {
        // Grows by half, to at least 8. From a full 8 bytes, inserting 1 gives 12, while inserting
        // 10 gives 18.
        uint64_t next = capacity_ + capacity_ / 2;
        if (next < 8) next = 8;
        if (next < size_ + count) next = size_ + count;
        if (!regrow(next, status)) return;
    }
    // The tail overlaps its new place, hence memmove.
    std::memmove(data_ + position + count, data_ + position, size_ - position);
    std::memcpy(data_ + position, first, count);
    size_ += count;
}

}  // namespace nQOAPAL000
