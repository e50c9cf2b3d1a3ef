// The error-reporting allocator of the translator's containers: a refused or overflowing
// allocation is reported into the caller's status as -52000, never thrown.
#pragma once

#include <cstdint>

#include "qoerr/status.h"

namespace qohtl::err {

class Allocator {
public:
    // bytes (at least 1) of fresh memory, or null after reporting memory exhaustion into status.
    static void* allocate(std::uint64_t bytes, qoerr::Status& status) noexcept;
    static void deallocate(void* block) noexcept;
    // Unless status holds an error: -52000 "qoapalerr_memoryFull" with the source location of
    // "qohtl/err/Allocator" and this copy's component.
    static void reportMemoryFull(qoerr::Status& status) noexcept;

    // Test seam: the hook sees every request and refuses it by returning false. Null removes it.
    using RefuseHook = bool (*)(std::uint64_t bytes);
    static void setHookForTesting(RefuseHook hook) noexcept;
};

}  // namespace qohtl::err
