// Scoped holder of a LockableInterface: locked on construction unless the status already holds
// an error or the lock fails, and unlocked at the end of the scope only when it was locked.
#pragma once

#include "qoslid/LockableInterface.h"

namespace qoslid {

class MutexCrossProcessLock {
public:
    MutexCrossProcessLock(LockableInterface* mutex, qoerr::Status& status) : mutex_(mutex) {
        if (status.isError()) return;
        mutex_->lock(status);
        locked_ = !status.isError();
    }
    MutexCrossProcessLock(const MutexCrossProcessLock&) = delete;
    MutexCrossProcessLock& operator=(const MutexCrossProcessLock&) = delete;
    ~MutexCrossProcessLock() {
        if (locked_) mutex_->unlock();
    }

    bool locked() const noexcept { return locked_; }

private:
    LockableInterface* mutex_;
    bool locked_ = false;
};

}  // namespace qoslid
