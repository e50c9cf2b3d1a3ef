/*
 * Wraps the kernel pool behind the status record: a failed allocation gives null and kMemoryFull,
 * and a status that is already fatal prevents the attempt. Plain blocks go through poolBlock and
 * back through freeBlock under one tag. operatorNew adds a header in front of the object, so its
 * result must go to operatorDelete and not to freeBlock.
 */
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/quarks/memory/pool";

// The line is passed in so that the record names the calling function's place and not this shared
// helper.
void* poolBlock(POOL_TYPE pool, uint64_t size, nQOAPALS100::tStatus& status, uint32_t line) noexcept {
    if (status.isFatal()) return nullptr;
    void* block = ExAllocatePoolWithTag(pool, static_cast<SIZE_T>(size), kApalTag);
    if (block == nullptr) recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, line);
    return block;
}

}  // namespace

void* allocate(uint64_t size, nQOAPALS100::tStatus& status) noexcept {
    return poolBlock(NonPagedPool, size, status, __LINE__);
}

void* allocatePaged(uint64_t size, nQOAPALS100::tStatus& status) noexcept {
    return poolBlock(PagedPool, size, status, __LINE__);
}

void freeBlock(void* block) noexcept {
    if (block != nullptr) ExFreePoolWithTag(block, kApalTag);
}

void* operatorNew(uint64_t size, bool nonPaged, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return nullptr;
    // The sum can wrap: a size of 2^64 - 1 gives sizeof(tAllocationHeader) - 1, which is smaller
    // than the size and is refused.
    const uint64_t total = size + sizeof(tAllocationHeader);
    if (total < size) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        return nullptr;
    }
    void* block = nonPaged ? allocate(total, status) : allocatePaged(total, status);
    if (block == nullptr) return nullptr;
    auto* header = static_cast<tAllocationHeader*>(block);
    header->totalSize = total;
    header->nonPaged = nonPaged ? 1 : 0;
    // The object starts right behind the header, and operatorDelete steps back by one header to
    // find the block again.
    return header + 1;
}

void operatorDelete(void* object) noexcept {
    if (object == nullptr) return;
    freeBlock(static_cast<tAllocationHeader*>(object) - 1);
}

}  // namespace nQOAPAL000

void qohtl::apal::Allocator::reportOutOfMemory(nQOAPALS100::tStatus& status) noexcept {
    // The allocator's own reporting place, as status records of the driver have always carried it.
    constexpr uint32_t kAllocatorLine = 32;
    nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, "qohtl/apal/Allocator", kAllocatorLine);
}
