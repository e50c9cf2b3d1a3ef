/*
 * Reserves a device and registers its session for as long as the object lives, and withdraws the
 * session on destruction unless the registration was committed. The constructor looks up the
 * device, then sets the close function, reserves and registers under the caller's held lock. One
 * status runs through all these calls and is turned into an exception at the end.
 */
#include "qoslid/AutoCloseRegistration.h"

#include <cstring>

#include "qoerr/status.h"

namespace qoslid {

AutoCloseRegistration::AutoCloseRegistration(const MutexCrossProcessLock& held, const char* resourceName,
                                             std::uint32_t vi, bool simulated, SessionManagerInterface* manager,
                                             CloseFunction close, DeviceFinderInterface* finder,
                                             const std::array<std::uint8_t, 16>& reserved)
    : held_(held), vi_(vi), simulated_(simulated), manager_(manager) {
    // A simulated session has no device to find, so neither the finder nor the manager is touched,
    // and the destructor skips its work for the same reason.
    if (simulated_) return;
    qoerr::Status status;
    std::uint32_t deviceId = 0;
    std::uint32_t productId = 0;
    std::int32_t claimFlag = -1;
    finder->findDevice(resourceName, deviceId, productId, claimFlag, status, nullptr, DeviceLookupExtras{});
    manager_->setCloseFunction(held_, std::move(close), status);
    manager_->reserve(held_, static_cast<std::int32_t>(deviceId), kResourceReserved, kPluginReservationKind,
                      kAllResources, 0, status);
    // The braces clear the record, so without a resource name the name field keeps its initial
    // value.
    SessionInformation record{};
    record.deviceId = static_cast<std::int32_t>(deviceId);
    record.vi = vi;
    record.processId = 0;
    record.autoCloseMode = kAutoCloseSameProcess;
    record.kind = kPluginReservationKind;
    record.mask = kAllResources;
    record.unnamed = 64;
    record.priority = 0;
    std::memcpy(record.reserved, reserved.data(), sizeof record.reserved);
    if (resourceName != nullptr) setResourceName(record, resourceName, std::strlen(resourceName));
    manager_->registerSession(held_, record, status);
    qoerr::Status::throwIfError(status);
}

AutoCloseRegistration::~AutoCloseRegistration() {
    if (simulated_ || committed_) return;
    // A destructor must not throw, so an error from unregistering is dropped.
    qoerr::Status dropped;
    manager_->unregisterSession(held_, vi_, dropped);
}

}  // namespace qoslid
