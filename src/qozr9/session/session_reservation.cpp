/*
 * Holds a resource name and its handle in the registry while a session is built, then either puts
 * the session under that handle or gives both back on destruction. Each step takes the registry
 * lock itself.
 */
#include "qozr9/session_reservation.h"

#include <mutex>

#include "qoerr/exception.h"

namespace qozr9 {

SessionReservation::SessionReservation(const std::string& resourceName) {
    {
        std::lock_guard registryLock(sessionRegistry());
        handle_ = sessionRegistry().reserve(resourceName.c_str());
    }
    if (handle_ == 0) {
        qoerr::ErrorReport(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kSessionAlreadyOpen),
                           qozr9ErrorCodes::kSessionAlreadyOpenConstant)
            .usage("sass_kUsageTypeDeviceInterfacePath", resourceName)
            .raise();
    }
}

SessionReservation::~SessionReservation() {
    if (!published_ && handle_ != 0) {
        std::lock_guard registryLock(sessionRegistry());
        sessionRegistry().drop(handle_);
    }
}

std::uint64_t SessionReservation::publish(const SessionRef& session) {
    std::lock_guard registryLock(sessionRegistry());
    sessionRegistry().publish(handle_, session);
    // Set only once the registry call has returned: if that throws, the destructor still drops the
    // handle.
    published_ = true;
    return handle_;
}

}  // namespace qozr9
