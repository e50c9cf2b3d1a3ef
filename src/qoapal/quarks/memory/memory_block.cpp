/*
 * Manages physical memory described by an MDL and shared between holders through a counter in
 * nonpaged pool. A block is filled by allocate, either as one contiguous range or as loose pages,
 * and the stored kind later decides how it is given back. Holders made by shareInto point at the
 * same MDL and counter, and the last release frees both with the memory. mapRange gives a kernel
 * address for the start of the block and must be paired with unmapRange before the block is
 * released. Functions taking a status do no work when it is already fatal.
 */
#include "qoapal/kernel/memory_block.h"

#include <atomic>
#include <cstring>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/quarks/memory/MemoryBlock";
constexpr uint64_t kLargestLength = 0xFFFFFFFF;

// The counter is a plain pool word shared by the holders, so once a block is shared it must be
// changed only through this atomic view.
std::atomic_ref<uint32_t> countOf(uint32_t* count) noexcept { return std::atomic_ref<uint32_t>(*count); }

}  // namespace

// Without buildForNonPaged the page list stays unfilled and the caller has to fill it, as mapRange
// does with IoBuildPartialMdl. The length limit exists because an MDL stores its byte count in 32
// bits.
MDL* createMdl(void* address, uint64_t length, bool buildForNonPaged, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return nullptr;
    if (length == 0 || length > kLargestLength) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return nullptr;
    }
    // The size depends on the address too: a range that starts inside a page can touch one page
    // more than its length suggests.
    auto* mdl = static_cast<MDL*>(allocate(MmSizeOfMdl(address, static_cast<SIZE_T>(length)), status));
    if (mdl == nullptr) return nullptr;
    MmInitializeMdl(mdl, address, static_cast<SIZE_T>(length));
    if (buildForNonPaged) MmBuildMdlForNonPagedPool(mdl);
    return mdl;
}

void freeMdl(MDL*& mdl) noexcept {
    freeBlock(mdl);
    mdl = nullptr;
}

// Only forgets the fields and frees nothing. Since allocate begins with it, a holder that still
// owns memory must be released first.
void MemoryBlock::clear() noexcept {
    descriptor_ = nullptr;
    referenceCount_ = nullptr;
    kind_ = kNone;
}

void MemoryBlock::allocate(uint64_t size, uint32_t flags, uint64_t alignment, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    clear();
    // Memory comes in whole pages, so an alignment that divides PAGE_SIZE is met without further
    // work. With 4096-byte pages 64 passes, while 3 and 8192 are refused.
    if (alignment == 0 || PAGE_SIZE % alignment != 0 || size > kLargestLength) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return;
    }
    // Taken before the memory itself, so a failure here leaves nothing else to undo.
    auto* count = static_cast<uint32_t*>(nQOAPAL000::allocate(sizeof(uint32_t), status));
    if (count == nullptr) return;
    *count = 1;

    PHYSICAL_ADDRESS highest{};
    // -1 sets all address bits and so means no upper limit.
    highest.QuadPart = (flags & kFlagBelow4GiB) != 0 ? 0xFFFFFFFFLL : -1;
    if ((flags & kFlagContiguous) != 0) {
        // Sizes from 0xFFFFF001 up round to 0x100000000, which createMdl refuses. Size 0 stays 0
        // and skips the allocation. Both end as kMemoryFull below.
        const uint64_t rounded = ROUND_TO_PAGES(static_cast<SIZE_T>(size));
        void* memory = rounded != 0 ? MmAllocateContiguousMemory(static_cast<SIZE_T>(rounded), highest) : nullptr;
        MDL* mdl = nullptr;
        if (memory != nullptr) {
            // A local status keeps createMdl's failure out of the caller's record, which gets the
            // one kMemoryFull from the end of this function.
            nQOAPALS100::tStatus local;
            mdl = createMdl(memory, rounded, true, local);
            if (mdl == nullptr) MmFreeContiguousMemory(memory);
        }
        if (mdl != nullptr) {
            // Only this branch looks at the flag, because MmAllocatePagesForMdl already hands out
            // zeroed pages.
            if ((flags & kFlagZeroed) != 0) std::memset(memory, 0, static_cast<size_t>(rounded));
            descriptor_ = mdl;
            referenceCount_ = count;
            kind_ = kContiguous;
            return;
        }
    } else {
        PHYSICAL_ADDRESS lowest{};
        PHYSICAL_ADDRESS skip{};
        MDL* mdl = MmAllocatePagesForMdl(lowest, highest, skip, static_cast<SIZE_T>(size));
        // The call may return fewer pages than asked for, so a non-null MDL alone is not success.
        if (mdl != nullptr && MmGetMdlByteCount(mdl) >= size) {
            descriptor_ = mdl;
            referenceCount_ = count;
            kind_ = kPagesForMdl;
            return;
        }
        if (mdl != nullptr) {
            // A short grant is given back whole.
            MmFreePagesFromMdl(mdl);
            // MmFreePagesFromMdl frees the pages but not the MDL, which needs its own free.
            ExFreePool(mdl);
        }
    }
    freeBlock(count);
    recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
}

void MemoryBlock::release() noexcept {
    // fetch_sub answers the old value: with two holders it gives 2, 1 remains, and this holder
    // just lets go. The holder that brings it to 0 goes on to free.
    if (referenceCount_ != nullptr && countOf(referenceCount_).fetch_sub(1) - 1 > 0) {
        clear();
        return;
    }
    freeBlock(referenceCount_);
    if (kind_ == kContiguous) {
        // The base address is read from the descriptor, so the memory has to go before the
        // descriptor does.
        MmFreeContiguousMemory(MmGetMdlVirtualAddress(descriptor_));
        freeBlock(descriptor_);
    } else if (kind_ == kPagesForMdl) {
        // A system mapping must be removed before its pages are returned.
        if ((descriptor_->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) {
            MmUnmapLockedPages(descriptor_->MappedSystemVa, descriptor_);
        }
        MmFreePagesFromMdl(descriptor_);
        ExFreePool(descriptor_);
    }
    clear();
}

// The holder's old fields are overwritten without a release, so it must not own a block of its
// own.
void MemoryBlock::shareInto(MemoryBlock& holder) const noexcept {
    if (referenceCount_ != nullptr) countOf(referenceCount_).fetch_add(1);
    holder.descriptor_ = descriptor_;
    holder.referenceCount_ = referenceCount_;
    holder.kind_ = kind_;
}

// The length must equal the whole block or be smaller. For the whole block the view is the
// descriptor itself; otherwise it is a new partial MDL from the start of the block, owned by the
// caller until unmapRange.
void* MemoryBlock::mapRange(uint64_t length, MDL*& view, nQOAPALS100::tStatus& status) noexcept {
    view = nullptr;
    if (status.isFatal()) return nullptr;
    if (descriptor_ == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return nullptr;
    }
    if (MmGetMdlByteCount(descriptor_) == length) {
        view = descriptor_;
    } else {
        if (length > MmGetMdlByteCount(descriptor_)) {
            recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
            return nullptr;
        }
        void* start = MmGetMdlVirtualAddress(descriptor_);
        view = createMdl(start, length, false, status);
        if (view == nullptr) return nullptr;
        IoBuildPartialMdl(descriptor_, view, start, static_cast<ULONG>(length));
    }
    void* address = nullptr;
    // Such an MDL already has a system address, so a second mapping is not made.
    if ((view->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        address = view->MappedSystemVa;
    } else {
        address = MmMapLockedPagesSpecifyCache(view, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
    }
    if (address == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        if (view != descriptor_) freeMdl(view);
        view = nullptr;
    }
    return address;
}

void MemoryBlock::unmapRange(MDL*& view) noexcept {
    if (view == nullptr) return;
    if (view == descriptor_) {
        // A contiguous block keeps its address, which came with the allocation and not from a
        // mapping made here.
        if (kind_ == kPagesForMdl && (view->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) {
            MmUnmapLockedPages(view->MappedSystemVa, view);
        }
    } else {
        if ((view->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) MmUnmapLockedPages(view->MappedSystemVa, view);
        freeMdl(view);
    }
    view = nullptr;
}

}  // namespace nQOAPAL000
