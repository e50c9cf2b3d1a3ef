// A name and handle of the process-wide registry held for a session while it is built. The
// registry lock is taken only to reserve, publish or drop, never while the session is built (an
// open may wait on a device host, a module lock or a file), so calls on other sessions go on.
#pragma once

#include <cstdint>
#include <string>

#include "qozr9/session_registry.h"

namespace qozr9 {

class SessionReservation {
public:
    // Raises 0xBFFA4001 (with the name as usage) when the name is open or being opened, or the
    // registry is full.
    explicit SessionReservation(const std::string& resourceName);
    ~SessionReservation();  // drops the reservation unless published
    SessionReservation(const SessionReservation&) = delete;
    SessionReservation& operator=(const SessionReservation&) = delete;

    // Makes the handle name the built session; answers the handle.
    std::uint64_t publish(const SessionRef& session);

private:
    std::uint64_t handle_ = 0;
    bool published_ = false;
};

}  // namespace qozr9
