/*
 * Builds the session of a newly opened handle and tears it down at close; the build runs as a
 * counted operation, so the lock pointer and the generation snapshot come from the same module
 * state.
 */
#include "sass/kernel/session_operations.h"

#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/synchronization.h"

namespace sass::kernel {

KernelSession* createSession(nQOAPAL000::tDeviceCore& device, KernelSessionHost& host, nQOAPAL000::tInterface* chosen,
                             nQOAPALS100::tStatus& status) noexcept {
    if (!device.beginOperation(nullptr, status, nQOAPAL000::kWaitForever)) return nullptr;
    KernelResourceLock* lock = host.currentResourceLock();
    nQOAPAL000::tObjectOwner<KernelSession> session(
        nQOAPAL000::createObject<KernelSession>(status, chosen, host.generationCounter(), lock, status));
    // Ends the count before the status is checked, so a failed build is uncounted too.
    device.endOperation(nullptr);
    if (status.isFatal()) return nullptr;  // the owner frees what was built
    return session.release();
}

void destroySession(KernelSession* session) noexcept {
    if (session == nullptr) return;
    if (session->isValid() && session->resourceLock() != nullptr) session->releaseIfHeld();
    nQOAPAL000::destroyObject(session);
}

}  // namespace sass::kernel
