// The module's resource lock: an auto-reset event, signalled while free, held by one handle from
// its acquire request to its release request or its close, across processes. A reset or quiesce
// invalidates it, which wakes every waiter in turn.
#pragma once

#include <atomic>
#include <cstdint>

#include "qoapal/status.h"
#include "sass/kernel/sync_object_holder.h"

namespace sass::kernel {

inline constexpr int32_t kResourceLockInvalid = static_cast<int32_t>(0xBFFA500F);

class KernelResourceLock : public SyncObjectHolder {
public:
    // Creates the event, free; valid once it exists.
    explicit KernelResourceLock(nQOAPALS100::tStatus& status) noexcept;

    // Waits, in user mode, not alertable and without limit, until the lock is free, and takes it.
    // 0xBFFA500F when the lock is or becomes invalid; -52025 when the waiting client went away
    // (the lock then stays as it was).
    void acquire(nQOAPALS100::tStatus& status) noexcept;
    // Frees the lock: one waiter proceeds.
    void release() noexcept;
    // Clears the valid flag and wakes the first waiter, which passes the wake-up on.
    void invalidate() noexcept;
    bool valid() const noexcept { return valid_.load() != 0; }

private:
    std::atomic<uint8_t> valid_{0};
};

}  // namespace sass::kernel
