/*
 * Task memory from COM and a UTF-16 string that owns a block of it. The string's range constructor
 * is the one place that allocates and copies; the other constructors and the assignment rest on it
 * and on swap, and the destructor frees the block.
 */
#include "dsc/task_memory.h"

#include <combaseapi.h>

#include <cstring>
#include <new>
#include <utility>

#include "dsc/safe_integer.h"

namespace qo::dsc {

void* coTaskAllocate(std::uint64_t bytes) {
    // Where SIZE_MAX is 32 bits wide, the cast would cut a larger request short, so it counts as a
    // failed allocation.
    void* block = bytes > SIZE_MAX ? nullptr : CoTaskMemAlloc(static_cast<SIZE_T>(bytes));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void coTaskFree(void* block) noexcept {
    if (block != nullptr) CoTaskMemFree(block);
}

void CoTaskPtr::reset() noexcept {
    coTaskFree(block_);
    block_ = nullptr;
}

void* CoTaskPtr::release() noexcept { return std::exchange(block_, nullptr); }

StringBase::StringBase(const char16_t* text) {
    const char16_t* last = text;
    if (text != nullptr) {
        while (*last != 0) ++last;
    }
    StringBase built(text, last);
    swap(built);
}

// Three units need (3 + 1) x 2 = 8 bytes, with each step checked against 32 bits. A null first
// still allocates a block, holding just the terminator.
StringBase::StringBase(const char16_t* first, const char16_t* last) {
    const std::uint64_t count = first == nullptr ? 0 : static_cast<std::uint64_t>(last - first);
    std::uint32_t bytes = numericCastU32(count);
    SafeInteger::add(bytes, 1);
    SafeInteger::doubled(bytes);
    CoTaskPtr block(coTaskAllocate(bytes));
    auto* units = static_cast<char16_t*>(block.get());
    if (count != 0) std::memcpy(units, first, static_cast<std::size_t>(count) * sizeof(char16_t));
    units[count] = 0;
    first_ = static_cast<char16_t*>(block.release());
    last_ = first_ + count;
    // Both pointers stand on the terminator, not behind it.
    end_ = last_;
}

StringBase::StringBase(const StringBase& other) : StringBase(other.first_, other.last_) {}

StringBase::StringBase(StringBase&& other) noexcept { swap(other); }

// The parameter is already a copy, so a failed allocation leaves this string untouched. The old
// block is freed along with the parameter.
StringBase& StringBase::operator=(StringBase other) noexcept {
    swap(other);
    return *this;
}

StringBase::~StringBase() { coTaskFree(first_); }

void StringBase::swap(StringBase& other) noexcept {
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(end_, other.end_);
}

}  // namespace qo::dsc
