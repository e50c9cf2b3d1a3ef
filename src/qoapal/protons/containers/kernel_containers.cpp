/*
 * Implements growable text, word and byte buffers that each own a single block. Growth allocates
 * and fills a new block before freeing the old one, so a failed allocation leaves the contents
 * intact. The string and the word array report failure through the status passed in, whereas the
 * byte array only sets a flag, which stlStatus::check later turns into a status.
 */
#include <cstring>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/containers.h"
#include "qoapal/kernel/memory.h"

namespace nQOAPAL000 {
inline namespace kernel {

tBasicString::~tBasicString() { freeBlock(data_); }

void tBasicString::reserve(uint64_t request, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    // The capacity does not count the terminator. Capacity 0 means there is no buffer yet, so even
    // a request for 0 allocates one.
    if (request <= capacity_ && capacity_ != 0) return;
    uint64_t newCapacity = request > kFirstCapacity ? request : kFirstCapacity;
    const uint64_t grown = capacity_ + capacity_ / 2;
    // Growth by half wins when it covers the request: from capacity 100 it offers 150. The first
    // comparison rejects a sum that wrapped around.
    if (grown > capacity_ && grown >= newCapacity) newCapacity = grown;
    // The largest possible capacity would wrap to 0 once the terminator is added.
    if (newCapacity + 1 == 0) {
        qohtl::apal::Allocator::reportOutOfMemory(status);
        return;
    }
    auto* block = static_cast<char*>(allocate(newCapacity + 1, status));
    if (block == nullptr) return;
    if (length_ != 0) std::memcpy(block, data_, length_);
    block[length_] = 0;
    freeBlock(data_);
    data_ = block;
    capacity_ = newCapacity;
}

void tBasicString::append(const char* text, uint64_t count, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal() || text == nullptr) return;
    // Keeps length_ + count + 1 from wrapping around.
    if (count > ~uint64_t{0} - length_ - 1) {
        qohtl::apal::Allocator::reportOutOfMemory(status);
        return;
    }
    // A range of this string's own text moves with the buffer when it grows.
    const bool own = data_ != nullptr && text >= data_ && text < data_ + capacity_ + 1;
    // The offset must be taken before reserve, which may free the block that text points into.
    const uint64_t offset = own ? static_cast<uint64_t>(text - data_) : 0;
    reserve(length_ + count, status);
    if (status.isFatal()) return;
    if (own) text = data_ + offset;
    std::memmove(data_ + length_, text, count);
    length_ += count;
    data_[length_] = 0;
}

void tBasicString::append(const char* text, nQOAPALS100::tStatus& status) noexcept {
    if (text != nullptr) append(text, std::strlen(text), status);
}

void tBasicString::assign(const char* text, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    const uint64_t count = text != nullptr ? std::strlen(text) : 0;
    // Text from inside this string is never longer than the capacity, so reserve keeps the block
    // and text stays valid; memmove copes with the overlap. Null text gives an empty string with a
    // buffer.
    reserve(count, status);
    if (status.isFatal()) return;
    if (count != 0) std::memmove(data_, text, count);
    length_ = count;
    data_[length_] = 0;
}

void tBasicString::clear() noexcept {
    // Keeps the buffer and its capacity for reuse.
    length_ = 0;
    if (data_ != nullptr) data_[0] = 0;
}

}  // namespace kernel

U32Array::~U32Array() { freeBlock(data_); }

uint32_t* U32Array::allocate(uint64_t count, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return nullptr;
    // The limit is checked before the count is multiplied into bytes. A count of 0 gets room for
    // one word.
    if (count > kLargestCount) {
        qohtl::apal::Allocator::reportOutOfMemory(status);
        return nullptr;
    }
    return static_cast<uint32_t*>(nQOAPAL000::allocate((count != 0 ? count : 1) * sizeof(uint32_t), status));
}

void U32Array::reserve(uint64_t count, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal() || count <= capacity_) return;
    uint32_t* block = allocate(count, status);
    if (block == nullptr) return;
    if (count_ != 0) std::memcpy(block, data_, count_ * sizeof(uint32_t));
    freeBlock(data_);
    data_ = block;
    capacity_ = count;
}

void U32Array::pushBack(uint32_t word, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    // Adds half, but at least 1, so capacities run 0, 1, 2, 3, 4, 6, 9. Without the minimum, 0 and
    // 1 would never grow.
    if (count_ == capacity_) reserve(capacity_ + (capacity_ / 2 > 0 ? capacity_ / 2 : 1), status);
    if (status.isFatal()) return;
    data_[count_++] = word;
}

ByteArray::~ByteArray() { operatorDelete(data_); }

void ByteArray::reserve(uint64_t count) noexcept {
    if (count <= capacity_) return;
    // The detailed status is dropped; the flag is the only trace of a failure, and the old block
    // stays in use.
    nQOAPALS100::tStatus local;
    auto* block = static_cast<uint8_t*>(operatorNew(count, true, local));
    if (block == nullptr) {
        allocationFailed_ = 1;
        return;
    }
    if (count_ != 0) std::memcpy(block, data_, count_);
    operatorDelete(data_);
    data_ = block;
    capacity_ = count;
}

void ByteArray::append(const uint8_t* bytes, uint64_t count) noexcept {
    if (count == 0) return;
    if (count > ~uint64_t{0} - count_) {
        allocationFailed_ = 1;
        return;
    }
    if (count_ + count > capacity_) {
        const uint64_t grown = capacity_ + capacity_ / 2;
        reserve(grown > count_ + count ? grown : count_ + count);
        // reserve returns nothing, so a capacity that is still too small shows that it failed. No
        // part of the bytes is appended then.
        if (count_ + count > capacity_) return;
    }
    std::memcpy(data_ + count_, bytes, count);
    count_ += count;
}

}  // namespace nQOAPAL000

void stlStatus::check(const nQOAPAL000::ByteArray& array, nQOAPALS100::tStatus& status) noexcept {
    if (array.allocationFailed()) {
        nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, "qohtl/stlStatus", __LINE__);
    }
}
