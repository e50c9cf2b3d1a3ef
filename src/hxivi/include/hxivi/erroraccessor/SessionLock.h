// The guard that unlocks an engine session that its owner has just locked.
#pragma once

#include "hxivi/IviWrapperInterface.h"

namespace hxivi {

class SessionLock {
public:
    // callerHasLock: the engine's flag of the caller, or null.
    SessionLock(IviWrapperInterface& facade, ViBoolean* callerHasLock) noexcept
        : facade_(&facade), callerHasLock_(callerHasLock) {}
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    // Unlocks; a failure of the unlock is dropped.
    ~SessionLock();

private:
    IviWrapperInterface* facade_;
    ViBoolean* callerHasLock_;
};

}  // namespace hxivi
