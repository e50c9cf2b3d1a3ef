// Page-granular kernel memory described by an MDL and shared by reference count between its
// holders. Holders take any locks; the count itself is atomic.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

// length 1 to 0xFFFFFFFF (else -52005); a pool block with tag "apal" (-52000 when refused).
MDL* createMdl(void* address, uint64_t length, bool buildForNonPaged, nQOAPALS100::tStatus& status) noexcept;
void freeMdl(MDL*& mdl) noexcept;

class MemoryBlock {
public:
    enum : uint32_t { kNone = 0, kContiguous = 1, kPagesForMdl = 2 };
    enum : uint32_t { kFlagContiguous = 1, kFlagBelow4GiB = 2, kFlagZeroed = 4 };

    // Alignment must divide 4096 (0 does not) and size fit 32 bits: else -52005.
    void allocate(uint64_t size, uint32_t flags, uint64_t alignment, nQOAPALS100::tStatus& status) noexcept;
    // Drops this handle's reference; the last one frees the memory.
    void release() noexcept;
    // A system address of the block's first length bytes; view is the block's own descriptor when
    // length is its whole size, else a partial descriptor. -52000 when it cannot be mapped.
    void* mapRange(uint64_t length, MDL*& view, nQOAPALS100::tStatus& status) noexcept;
    void unmapRange(MDL*& view) noexcept;
    // Another holder of the same block: copies the handle and counts it.
    void shareInto(MemoryBlock& holder) const noexcept;

    MDL* descriptor() const noexcept { return descriptor_; }
    uint32_t* referenceCount() const noexcept { return referenceCount_; }
    uint32_t kind() const noexcept { return kind_; }
    bool empty() const noexcept { return referenceCount_ == nullptr; }

private:
    void clear() noexcept;

    MDL* descriptor_ = nullptr;
    uint32_t* referenceCount_ = nullptr;
    uint32_t kind_ = kNone;
};

// Owns one reference on a block for its scope.
class tMemoryBlockHolder {
public:
    tMemoryBlockHolder() noexcept = default;
    ~tMemoryBlockHolder() { block_.release(); }
    tMemoryBlockHolder(const tMemoryBlockHolder&) = delete;
    tMemoryBlockHolder& operator=(const tMemoryBlockHolder&) = delete;
    MemoryBlock& block() noexcept { return block_; }
    const MemoryBlock& block() const noexcept { return block_; }

private:
    MemoryBlock block_;
};

}  // namespace nQOAPAL000
