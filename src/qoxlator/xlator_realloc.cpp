/*
 * Resizes a C heap block, or frees it when size is zero even if the status already holds an error;
 * a failed resize leaves the old block allocated.
 */
#include <cstdlib>

#include "qoxlator/translator.h"
#include "xlator_report.h"

namespace qoxlator {

void* xlatorRealloc(void* pointer, std::uint64_t size, void* /*context*/, qoerr::Status* status) noexcept {
    if (size == 0) {
        std::free(pointer);
        return nullptr;
    }
    if (status != nullptr && status->isError()) return nullptr;
    // Sizes above PTRDIFF_MAX count as a failure without reaching realloc.
    void* block = size <= PTRDIFF_MAX ? std::realloc(pointer, static_cast<std::size_t>(size)) : nullptr;
    if (block == nullptr && status != nullptr && !status->isError()) {
        detail::XlatorReport(-52000, "qoapalerr_memoryFull", "qoxlator\\qoxlator", 161)
            .text("debug", "realloc failed")
            .into(*status);
    }
    return block;
}

}  // namespace qoxlator
