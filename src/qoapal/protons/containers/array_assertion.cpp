/*
 * Reports an exceeded array capacity as an assertion with a fixed source location and condition
 * text.
 */
#include "qoapal/kernel/array.h"
#include "qoapal/kernel/debug_print.h"

namespace nQOAPAL000 {

void reportArrayCapacityExceeded() noexcept {
    qosdbg_reportAssertion(tSourceLocation{"qoapal\\protons\\containers\\tArray", 456, "\n"},
                           "ASSERT(_size+n <= kMaxSize)", nullptr);
}

}  // namespace nQOAPAL000
