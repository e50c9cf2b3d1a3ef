// Task memory (blocks that cross the component-object boundary, freed by their receiver) and the
// wide string whose text lives in one such block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qo::dsc {

// A block of task memory; a refused allocation throws std::bad_alloc.
void* coTaskAllocate(std::uint64_t bytes);
// Frees a block; null is nothing.
void coTaskFree(void* block) noexcept;

// Owner of one task-memory block.
class CoTaskPtr {
public:
    CoTaskPtr() noexcept = default;
    explicit CoTaskPtr(void* block) noexcept : block_(block) {}
    CoTaskPtr(const CoTaskPtr&) = delete;
    CoTaskPtr& operator=(const CoTaskPtr&) = delete;
    ~CoTaskPtr() { reset(); }

    void* get() const noexcept { return block_; }
    // Frees the block and holds nothing.
    void reset() noexcept;
    // Hands the block over; the owner holds nothing.
    void* release() noexcept;

private:
    void* block_ = nullptr;
};

// A NUL-terminated UTF-16 text in its own task-memory block of (length + 1) units.
class StringBase {
public:
    StringBase() : StringBase(static_cast<const char16_t*>(nullptr)) {}
    // Null gives the empty text (still its own block).
    explicit StringBase(const char16_t* text);
    StringBase(const char16_t* first, const char16_t* last);
    StringBase(const StringBase& other);
    StringBase(StringBase&& other) noexcept;
    StringBase& operator=(StringBase other) noexcept;
    ~StringBase();

    const char16_t* data() const noexcept { return first_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(last_ - first_); }
    void swap(StringBase& other) noexcept;

private:
    char16_t* first_ = nullptr;
    char16_t* last_ = nullptr;  // the terminating NUL
    char16_t* end_ = nullptr;   // end of the usable storage (the NUL position)
};

}  // namespace qo::dsc
