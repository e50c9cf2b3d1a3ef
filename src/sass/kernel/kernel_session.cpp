/*
 * Tells whether a handle's session is still current, and tracks the handle's hold on the module's
 * resource lock. A hold starts with a successful lock and ends with releaseIfHeld or attach. These
 * methods and checkLocked take the handle's own mutex, so the flag and the lock pointer are seen
 * and changed together.
 */
#include "sass/kernel/kernel_session.h"

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/synchronization.h"

namespace sass::kernel {

namespace {
constexpr const char* kInvalidatableSource = "atut/session/InvalidatableSession";
constexpr const char* kLockingSource = "sass/kernelSession/LockingSession";
}  // namespace

void InvalidatableSession::checkValid(nQOAPALS100::tStatus& status) const noexcept {
    if (status.isFatal() || isValid()) return;
    nQOAPAL000::recordFailure(status, storedCode_, kInvalidatableSource, __LINE__);
}

LockingSession::LockingSession(KernelResourceLock* lock, nQOAPALS100::tStatus& status) noexcept : lock_(lock) {
    createMutex(status);
}

void LockingSession::lock(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    nQOAPAL000::tMutexLock state(mutex());
    // Without this check a second lock would wait without limit for the event that the handle's
    // own hold keeps unsignalled.
    if (held_ != 0) {
        nQOAPAL000::recordFailure(status, kLockAlreadyHeld, kLockingSource, __LINE__);
        return;
    }
    if (lock_ == nullptr) {
        // Opened before the module had a lock: there is nothing this handle could take.
        nQOAPAL000::recordFailure(status, kResourceLockInvalid, kLockingSource, __LINE__);
        return;
    }
    lock_->acquire(status);
    // A failed acquire leaves the flag clear, so a later releaseIfHeld cannot free a lock that
    // another handle holds.
    if (status.isNotFatal()) held_ = 1;
}

void LockingSession::checkLocked(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    nQOAPAL000::tMutexLock state(mutex());
    if (held_ == 0) nQOAPAL000::recordFailure(status, kLockNotHeld, kLockingSource, __LINE__);
}

void LockingSession::releaseIfHeld() noexcept {
    nQOAPAL000::tMutexLock state(mutex());
    if (held_ == 0) return;
    held_ = 0;
    lock_->release();
}

void LockingSession::attach(KernelResourceLock* lock) noexcept {
    nQOAPAL000::tMutexLock state(mutex());
    lock_ = lock;
    // The old hold is forgotten, not released.
    held_ = 0;
}

}  // namespace sass::kernel
