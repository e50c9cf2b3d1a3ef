// Undoes the creation of an engine session unless the opening that created it went through.
#pragma once

#include "ivi.h"

namespace hxivi {

class NewSessionGuard {
public:
    explicit NewSessionGuard(ViSession vi) noexcept : vi_(vi) {}
    NewSessionGuard(const NewSessionGuard&) = delete;
    NewSessionGuard& operator=(const NewSessionGuard&) = delete;
    // Disposes the engine session while still armed; failures are dropped.
    ~NewSessionGuard();

    void disarm() noexcept { armed_ = false; }

private:
    ViSession vi_;
    bool armed_ = true;
};

}  // namespace hxivi
