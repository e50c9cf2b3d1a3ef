/*
 * Creates and destroys mutexes and events in nonpaged pool and waits on events with a millisecond
 * limit. The create functions set the output to null first, so it is valid only after success, and
 * the destroy functions null the pointer so that a repeated call does nothing. Failures go into
 * the status record, and a status that is already fatal stops creation and waiting at once.
 */
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/synchronization.h"

namespace nQOAPAL000 {

namespace {
constexpr const char* kSource = "qoapal/quarks/synchronization";
constexpr LONGLONG kUnitsPerMillisecond = 10'000;  // 100-ns units
}  // namespace

void createMutex(KMUTEX*& out, nQOAPALS100::tStatus& status) noexcept {
    out = nullptr;
    if (status.isFatal()) return;
    // The dispatcher touches these objects at raised IRQL, where a page fault is not allowed, so
    // they must not live in paged pool.
    auto* mutex = static_cast<KMUTEX*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KMUTEX), kMutexTag));
    if (mutex == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        return;
    }
    KeInitializeMutex(mutex, 0);
    out = mutex;
}

void createEvent(KEVENT*& out, bool initiallySignalled, nQOAPALS100::tStatus& status) noexcept {
    out = nullptr;
    if (status.isFatal()) return;
    auto* event = static_cast<KEVENT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KEVENT), kEventTag));
    if (event == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        return;
    }
    // A synchronization event resets itself when it releases a waiter, so one signal lets one wait
    // through.
    KeInitializeEvent(event, SynchronizationEvent, initiallySignalled ? TRUE : FALSE);
    out = event;
}

void destroyMutex(KMUTEX*& mutex) noexcept {
    if (mutex != nullptr) ExFreePoolWithTag(mutex, 0);
    mutex = nullptr;
}

void destroyEvent(KEVENT*& event) noexcept {
    if (event != nullptr) ExFreePoolWithTag(event, 0);
    event = nullptr;
}

// True means the event was signalled. Otherwise the status tells a timeout, an interrupting user
// APC and other results apart; if the status was fatal on entry, no wait takes place.
bool waitForEvent(KEVENT* object, uint32_t timeoutMs, bool userMode, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return false;
    LARGE_INTEGER timeout{};
    // Negative values are relative to now, positive ones would be absolute times. 5 ms becomes
    // -50000 units, and 0 only polls. The cast comes before the minus because negating the
    // unsigned 32-bit value would wrap.
    timeout.QuadPart = -static_cast<LONGLONG>(timeoutMs) * kUnitsPerMillisecond;
    // A null timeout waits without limit. The wait is not alertable, yet in user mode it can still
    // end early for a user APC.
    const NTSTATUS result = KeWaitForSingleObject(object, Executive, userMode ? UserMode : KernelMode, FALSE,
                                                  timeoutMs == kWaitForever ? nullptr : &timeout);
    if (result == STATUS_SUCCESS) return true;
    if (result == STATUS_TIMEOUT && timeoutMs != kWaitForever) {
        recordFailure(status, nQOAPALS100::tStatus::kOperationTimedOut, kSource, __LINE__);
    } else if (result == STATUS_USER_APC) {
        recordFailure(status, nQOAPALS100::tStatus::kWaitInterrupted, kSource, __LINE__);
    } else {
        recordFailure(status, kWaitFailed, kSource, __LINE__);
    }
    return false;
}

}  // namespace nQOAPAL000
