#include "sass/kernel/kernel_resource_lock.h"

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/synchronization.h"

namespace sass::kernel {

namespace {
constexpr const char* kSource = "sass/kernelResourceLock/KernelResourceLock";
}  // namespace

KernelResourceLock::KernelResourceLock(nQOAPALS100::tStatus& status) noexcept {
    createEvent(true, status);
    valid_.store(event() != nullptr ? 1 : 0);
}

void KernelResourceLock::acquire(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    if (!valid()) {
        nQOAPAL000::recordFailure(status, kResourceLockInvalid, kSource, __LINE__);
        return;
    }
    // A failed wait took nothing: the event stays as it was.
    if (!nQOAPAL000::waitForEvent(event(), nQOAPAL000::kWaitForever, true, status)) return;
    if (!valid()) {
        // Woken by the invalidation (or it came while we were woken): pass the wake-up on.
        KeSetEvent(event(), IO_NO_INCREMENT, FALSE);
        nQOAPAL000::recordFailure(status, kResourceLockInvalid, kSource, __LINE__);
    }
}

void KernelResourceLock::release() noexcept {
    if (event() != nullptr) KeSetEvent(event(), IO_NO_INCREMENT, FALSE);
}

void KernelResourceLock::invalidate() noexcept {
    valid_.store(0);
    release();
}

}  // namespace sass::kernel
