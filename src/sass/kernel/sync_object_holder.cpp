/*
 * Owns one event and one mutex. Creating either again first destroys the one held, the destructor
 * destroys both, and a status that is already fatal leaves the held objects as they are.
 */
#include "sass/kernel/sync_object_holder.h"

#include "qoapal/kernel/synchronization.h"

namespace sass::kernel {

SyncObjectHolder::~SyncObjectHolder() {
    nQOAPAL000::destroyEvent(event_);
    nQOAPAL000::destroyMutex(mutex_);
}

void SyncObjectHolder::createEvent(bool signalled, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    nQOAPAL000::destroyEvent(event_);
    nQOAPAL000::createEvent(event_, signalled, status);
}

void SyncObjectHolder::createMutex(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    nQOAPAL000::destroyMutex(mutex_);
    nQOAPAL000::createMutex(mutex_, status);
}

}  // namespace sass::kernel
