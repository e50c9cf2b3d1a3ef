// The bodies of a module's open, close and mapping requests (device slots 3, 5 and 9).
#pragma once

#include <atomic>
#include <cstdint>

#include "qoapal/kernel/device_core.h"
#include "qoapal/status.h"
#include "sass/kernel/kernel_session.h"
#include "sass/kernel/switch_state_buffer.h"

namespace sass::kernel {

// What the module device gives the session bodies.
class KernelSessionHost {
public:
    virtual const std::atomic<uint32_t>& generationCounter() const noexcept = 0;
    // The module's resource lock, or none while the module has none (below setup level 9).
    // Asked while the open is counted as an operation, so no reset runs meanwhile.
    virtual KernelResourceLock* currentResourceLock() noexcept = 0;

protected:
    ~KernelSessionHost() = default;
};

// Counts the open as an operation, builds the session with the generation snapshot and the
// current lock, and uncounts it. None, with nothing left behind, on any error.
KernelSession* createSession(nQOAPAL000::tDeviceCore& device, KernelSessionHost& host,
                             nQOAPAL000::tInterface* chosen, nQOAPALS100::tStatus& status) noexcept;
// A valid session releases the lock it holds; an invalid one's lock belongs to a helper that is
// gone and is not touched. Then the session, its copy and its kernel objects are freed.
void destroySession(KernelSession* session) noexcept;

}  // namespace sass::kernel
