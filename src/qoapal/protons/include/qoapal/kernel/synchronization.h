// Kernel mutexes and events from the pool, and the millisecond wait.
#pragma once

#include <wdm.h>

#include <cstdint>
#include <utility>

#include "qoapal/status.h"

namespace nQOAPAL000 {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;
// A wait ended otherwise than signalled, timed out or interrupted.
inline constexpr int32_t kWaitFailed = -52015;

// out becomes null first; the object is a non-paged block (tag "qomx" / "qoev").
void createMutex(KMUTEX*& out, nQOAPALS100::tStatus& status) noexcept;
// A synchronization (auto-reset) event.
void createEvent(KEVENT*& out, bool initiallySignalled, nQOAPALS100::tStatus& status) noexcept;
// Frees the block (no tag check) and clears the pointer.
void destroyMutex(KMUTEX*& mutex) noexcept;
void destroyEvent(KEVENT*& event) noexcept;

// True when signalled. 0xFFFFFFFF waits without limit. Failures: -52007 timed out, -52025 a
// user-mode wait interrupted (thread ending, user APC), -52015 anything else.
bool waitForEvent(KEVENT* object, uint32_t timeoutMs, bool userMode, nQOAPALS100::tStatus& status) noexcept;

// Holds a kernel mutex for its scope (non-alertable kernel-mode wait, no time-out).
class tMutexLock {
public:
    explicit tMutexLock(KMUTEX* mutex) noexcept : mutex_(mutex) {
        KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
    }
    ~tMutexLock() { KeReleaseMutex(mutex_, FALSE); }
    tMutexLock(const tMutexLock&) = delete;
    tMutexLock& operator=(const tMutexLock&) = delete;

private:
    KMUTEX* mutex_;
};

// As tMutexLock, for a mutex that may be absent (null): then nothing is held.
class tOptionalMutexLock {
public:
    explicit tOptionalMutexLock(KMUTEX* mutex) noexcept : mutex_(mutex) {
        if (mutex_ != nullptr) KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
    }
    ~tOptionalMutexLock() {
        if (mutex_ != nullptr) KeReleaseMutex(mutex_, FALSE);
    }
    tOptionalMutexLock(const tOptionalMutexLock&) = delete;
    tOptionalMutexLock& operator=(const tOptionalMutexLock&) = delete;

private:
    KMUTEX* mutex_;
};

// Owns one pool event or mutex.
class tEventOwner {
public:
    tEventOwner() noexcept = default;
    ~tEventOwner() { destroyEvent(event_); }
    tEventOwner(const tEventOwner&) = delete;
    tEventOwner& operator=(const tEventOwner&) = delete;
    void create(bool initiallySignalled, nQOAPALS100::tStatus& status) noexcept {
        destroyEvent(event_);
        createEvent(event_, initiallySignalled, status);
    }
    KEVENT* get() const noexcept { return event_; }
    void signal() const noexcept { KeSetEvent(event_, IO_NO_INCREMENT, FALSE); }

private:
    KEVENT* event_ = nullptr;
};

class tMutexOwner {
public:
    tMutexOwner() noexcept = default;
    ~tMutexOwner() { destroyMutex(mutex_); }
    tMutexOwner(const tMutexOwner&) = delete;
    tMutexOwner& operator=(const tMutexOwner&) = delete;
    void create(nQOAPALS100::tStatus& status) noexcept {
        destroyMutex(mutex_);
        createMutex(mutex_, status);
    }
    KMUTEX* get() const noexcept { return mutex_; }

private:
    KMUTEX* mutex_ = nullptr;
};

}  // namespace nQOAPAL000
