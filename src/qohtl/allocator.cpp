/*
 * Provides the memory for the library's containers and reports failure through a Status instead of
 * an exception. A test hook can refuse a request before the heap is asked. Refused, oversized and
 * failed requests all end in a null block and the same memory-full report.
 */
#include "qohtl/err/allocator.h"

#include <atomic>
#include <new>

#include "qoerr/exception.h"

#ifndef ZR9_COMPONENT_NAME
#error "qohtl is built once per deliverable (zr9_component_copies)"
#endif

namespace qohtl::err {

namespace {
std::atomic<Allocator::RefuseHook> gHook{nullptr};
}  // namespace

void* Allocator::allocate(std::uint64_t bytes, qoerr::Status& status) noexcept {
    // A request for nothing still gets a real block, so null always means failure.
    if (bytes == 0) bytes = 1;
    // Loaded once, so the null check and the call use the same hook even if another thread changes
    // it in between.
    const RefuseHook hook = gHook.load();
    void* block = nullptr;
    if ((hook == nullptr || hook(bytes)) && bytes <= static_cast<std::uint64_t>(PTRDIFF_MAX)) {
        block = ::operator new(static_cast<std::size_t>(bytes), std::nothrow);
    }
    if (block == nullptr) reportMemoryFull(status);
    return block;
}

void Allocator::deallocate(void* block) noexcept { ::operator delete(block); }

void Allocator::reportMemoryFull(qoerr::Status& status) noexcept {
    // The first error wins; a later memory failure must not overwrite its details.
    if (status.isError()) return;
    qoerr::ErrorReport(-52000, "qoapalerr_memoryFull", ZR9_COMPONENT_NAME, "qohtl/err/Allocator", __LINE__)
        .moveInto(status);
}

void Allocator::setHookForTesting(RefuseHook hook) noexcept { gHook.store(hook); }

}  // namespace qohtl::err
