// Undoes the attaching of a plug-in session when an opening fails after the session was made.
#pragma once

#include "ivi.h"

namespace qoswitchzr9 {

// While armed, deletes the plug-in session that the engine session carries, if any; failures are
// dropped.
class SessionDeleteGuard {
public:
    explicit SessionDeleteGuard(ViSession vi) noexcept : vi_(vi) {}
    SessionDeleteGuard(const SessionDeleteGuard&) = delete;
    SessionDeleteGuard& operator=(const SessionDeleteGuard&) = delete;
    ~SessionDeleteGuard();

    void disarm() noexcept { armed_ = false; }

private:
    ViSession vi_;
    bool armed_ = true;
};

}  // namespace qoswitchzr9
