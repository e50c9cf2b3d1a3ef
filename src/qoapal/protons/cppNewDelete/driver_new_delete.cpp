// The driver's global new and delete: every allocation of the driver, shared code included, goes
// to the pool through operatorNew (tag "apal"), so pool accounting, leak reports and fault
// injection cover it. Linked only into driver modules, whose version script keeps these symbols
// to the module. A failed allocation answers null (kernel code uses the nothrow forms).
#include <cstddef>
#include <new>

#include "qoapal/kernel/memory.h"

namespace {

void* driverAllocate(std::size_t size) noexcept {
    nQOAPALS100::tStatus status;
    return nQOAPAL000::operatorNew(size, true, status);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wnew-returns-null"
void* operator new(std::size_t size) { return driverAllocate(size); }
void* operator new[](std::size_t size) { return driverAllocate(size); }
#pragma GCC diagnostic pop
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return driverAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return driverAllocate(size); }
void operator delete(void* object) noexcept { nQOAPAL000::operatorDelete(object); }
void operator delete[](void* object) noexcept { nQOAPAL000::operatorDelete(object); }
void operator delete(void* object, std::size_t) noexcept { nQOAPAL000::operatorDelete(object); }
void operator delete[](void* object, std::size_t) noexcept { nQOAPAL000::operatorDelete(object); }
void operator delete(void* object, const std::nothrow_t&) noexcept { nQOAPAL000::operatorDelete(object); }
void operator delete[](void* object, const std::nothrow_t&) noexcept { nQOAPAL000::operatorDelete(object); }
