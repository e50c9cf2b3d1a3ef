// The driver's session of one open handle: the platform session, the generation snapshot that
// a module reset makes stale, the handle's hold on the resource lock, and its copy of the
// switch-state buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "qoapal/kernel/device_core.h"
#include "qoapal/status.h"
#include "sass/kernel/kernel_resource_lock.h"
#include "sass/kernel/switch_state_buffer.h"
#include "sass/kernel/sync_object_holder.h"

namespace sass::kernel {

inline constexpr int32_t kSessionInvalid = static_cast<int32_t>(0xBFFA9179);
inline constexpr int32_t kLockAlreadyHeld = static_cast<int32_t>(0xBFFA5010);
inline constexpr int32_t kLockNotHeld = static_cast<int32_t>(0xBFFA5011);

// Valid while the device's generation counter equals the snapshot taken at open (or at the
// caller's own reset).
class InvalidatableSession {
public:
    explicit InvalidatableSession(const std::atomic<uint32_t>& generation) noexcept
        : generation_(&generation), snapshot_(generation.load()) {}
    virtual ~InvalidatableSession() = default;
    InvalidatableSession(const InvalidatableSession&) = delete;
    InvalidatableSession& operator=(const InvalidatableSession&) = delete;

    virtual bool isValid() const noexcept { return snapshot_.load() == generation_->load(); }
    virtual void revalidate() noexcept { snapshot_.store(generation_->load()); }
    // The stored code (0xBFFA9179) when the session is no longer valid.
    void checkValid(nQOAPALS100::tStatus& status) const noexcept;
    int32_t storedCode() const noexcept { return storedCode_; }

private:
    int32_t storedCode_ = kSessionInvalid;
    const std::atomic<uint32_t>* generation_;
    std::atomic<uint32_t> snapshot_;
};

// The handle's hold on the module's resource lock; its lock-state mutex guards the held flag and
// the lock pointer.
class LockingSession : public SyncObjectHolder {
public:
    // lock: none when the handle was opened before the module had one.
    LockingSession(KernelResourceLock* lock, nQOAPALS100::tStatus& status) noexcept;

    // Takes the resource lock for the handle; the lock-state mutex stays held during the wait, so
    // the handle's other lock-state checks wait behind it. 0xBFFA5010 when the handle holds it.
    void lock(nQOAPALS100::tStatus& status) noexcept;
    // 0xBFFA5011 when the handle does not hold the lock; changes nothing.
    void checkLocked(nQOAPALS100::tStatus& status) noexcept;
    void releaseIfHeld() noexcept;
    // Points the handle at another lock (a reset's new one), not held.
    void attach(KernelResourceLock* lock) noexcept;

    KernelResourceLock* resourceLock() const noexcept { return lock_; }
    KMUTEX* stateMutex() const noexcept { return mutex(); }

private:
    KernelResourceLock* lock_;
    uint8_t held_ = 0;
};

class KernelSession final : public nQOAPAL000::tDeviceSession, public InvalidatableSession, public LockingSession {
public:
    KernelSession(nQOAPAL000::tInterface* chosen, const std::atomic<uint32_t>& generation, KernelResourceLock* lock,
                  nQOAPALS100::tStatus& status) noexcept
        : tDeviceSession(chosen, status), InvalidatableSession(generation), LockingSession(lock, status) {}

    SwitchStateBuffer& copy() noexcept { return copy_; }
    // The request's session as the driver made it, or none.
    static KernelSession* of(const nQOAPAL000::tRequest& request) noexcept {
        return static_cast<KernelSession*>(request.session);
    }

private:
    SwitchStateBuffer copy_;  // empty until the handle's first mapping
};

}  // namespace sass::kernel
