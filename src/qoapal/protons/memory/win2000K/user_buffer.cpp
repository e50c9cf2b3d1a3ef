/*
 * Copies bytes between kernel memory and the user range named by a request, and turns a failed
 * copy into kInvalidParameter in the caller's status. Neither direction compares count with
 * length, so the caller bounds it.
 */
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/user_memory.h"

namespace nQOAPAL000 {

namespace {
constexpr const char* kSource = "qoapal/protons/memory/win2000K/tUserBuffer";
}  // namespace

// The requestor copies probe the whole range first, so a bad range copies nothing.
void tUserBuffer::copyFromUser(void* destination, uint64_t count, nQOAPALS100::tStatus& status) const noexcept {
    // After an earlier fatal status nothing is copied and the destination keeps its old bytes, so
    // test status before using them.
    if (status.isFatal() || count == 0) return;
    if (!NT_SUCCESS(StandinCopyFromUser(destination, reinterpret_cast<const void*>(address), count))) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
    }
}

void tUserBuffer::copyToUser(const void* source, uint64_t count, nQOAPALS100::tStatus& status) const noexcept {
    if (status.isFatal() || count == 0) return;
    if (!NT_SUCCESS(StandinCopyToUser(reinterpret_cast<void*>(address), source, count))) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
    }
}

}  // namespace nQOAPAL000
