/*
 * Gives a process a view of a driver memory block and takes it away again. The constructor fixes
 * the page-rounded size and makes the event; map() then picks or builds an MDL, takes a share of
 * the block and maps the pages; the destructor undoes this in reverse. An object serves one map()
 * call.
 */
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/device_core.h"
#include "qoapal/kernel/user_memory.h"

namespace nQOAPAL000 {

namespace {
constexpr const char* kSource = "qoapal/protons/memory/win2000K/tUserMemoryMap";
}  // namespace

tUserMemoryMap::tUserMemoryMap(uint64_t size, uint16_t selector, uint32_t kind, nQOAPALS100::tStatus& status) noexcept
    : size_((size + PAGE_SIZE - 1) & ~static_cast<uint64_t>(PAGE_SIZE - 1)), selector_(selector), kind_(kind) {
    // With 4096-byte pages 5000 becomes 8192, but 0xFFFFFFFFFFFFF001 wraps to 0 and is rounded
    // down to 0xFFFFFFFFFFFFF000 instead.
    if (size_ < size) size_ = size & ~static_cast<uint64_t>(PAGE_SIZE - 1);  // no wrap near the top
    event_.create(false, status);
}

tUserMemoryMap::~tUserMemoryMap() {
    if (view_ != nullptr) {
        // The view goes before its MDL, and the block last, since the MDL describes the block's
        // pages. A zero address means the mapping failed and only the other two are undone.
        if (userAddress_ != 0) MmUnmapLockedPages(reinterpret_cast<void*>(userAddress_), view_);
        // The block's own descriptor belongs to the block; only a partial MDL made by map() is
        // freed here.
        if (view_ != block_.descriptor()) freeMdl(view_);
        block_.release();
    }
}

void tUserMemoryMap::map(tRequest& request, const MemoryBlock& block, uint64_t length,
                         nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    const uint64_t count = size_ < length ? size_ : length;
    if (block.empty() || view_ != nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return;
    }
    MDL* view = block.descriptor();
    // A block of exactly count bytes lends its own MDL. With size_ 8192, length 6000 and a block
    // of 16384, a partial MDL for the first 6000 bytes is built.
    if (count != MmGetMdlByteCount(view)) {
        if (count > MmGetMdlByteCount(view)) {
            // More than the block holds would describe pages that are not the block's.
            recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
            return;
        }
        void* start = MmGetMdlVirtualAddress(block.descriptor());
        view = createMdl(start, count, false, status);
        if (view == nullptr) return;
        IoBuildPartialMdl(block.descriptor(), view, start, static_cast<ULONG>(count));
    }
    // Share and MDL are stored before mapping, so the destructor releases both even when the
    // mapping fails.
    block.shareInto(block_);
    view_ = view;
    processId_ = request.irp != nullptr ? IoGetRequestorProcessId(request.irp) : 0;
    void* user = MmMapLockedPagesSpecifyCache(view, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
    if (user == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        processId_ = 0;
        return;
    }
    userAddress_ = reinterpret_cast<uint64_t>(user);
}

}  // namespace nQOAPAL000
