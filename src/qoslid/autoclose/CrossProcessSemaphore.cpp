/*
 * Wraps a named semaphore of the platform library for the status convention used here:
 * construction and waits do nothing when the status already holds an error, and a wait without a
 * semaphore returns false. The platform calls report through a PlatformStatusScope built over the
 * caller's status.
 */
#include "qoslid/CrossProcessSemaphore.h"

#include <windows.h>

#include "qoapal/platform_status_scope.h"
#include "qoswitchzr9/platform.h"

namespace qoslid {

CrossProcessSemaphore::CrossProcessSemaphore(const std::string& name, qoerr::Status& status) {
    if (status.isError()) return;
    qoapal::PlatformStatusScope scope(status);
    semaphore_ = std::make_unique<qoswitchzr9::nQOAPAL000::tSemaphore>(name.c_str(), scope.status());
}

CrossProcessSemaphore::~CrossProcessSemaphore() = default;

bool CrossProcessSemaphore::timedWait(std::uint32_t timeoutMs, qoerr::Status& status) {
    if (status.isError() || !semaphore_) return false;
    qoapal::PlatformStatusScope scope(status);
    return semaphore_->wait(timeoutMs, scope.status());
}

bool CrossProcessSemaphore::wait(qoerr::Status& status) { return timedWait(INFINITE, status); }

// Takes no status and does nothing without a semaphore or handle, so callers need no check first.
void CrossProcessSemaphore::release() {
    if (semaphore_ && semaphore_->handle() != nullptr) ReleaseSemaphore(semaphore_->handle(), 1, nullptr);
}

}  // namespace qoslid
