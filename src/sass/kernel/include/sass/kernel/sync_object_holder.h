// Owner of one kernel event or mutex from the pool, freed with the holder.
#pragma once

#include <wdm.h>

#include "qoapal/status.h"

namespace sass::kernel {

class SyncObjectHolder {
public:
    SyncObjectHolder() noexcept = default;
    virtual ~SyncObjectHolder();
    SyncObjectHolder(const SyncObjectHolder&) = delete;
    SyncObjectHolder& operator=(const SyncObjectHolder&) = delete;

protected:
    // A synchronisation (auto-reset) event; -52000 and none when the pool refuses.
    void createEvent(bool signalled, nQOAPALS100::tStatus& status) noexcept;
    void createMutex(nQOAPALS100::tStatus& status) noexcept;
    KEVENT* event() const noexcept { return event_; }
    KMUTEX* mutex() const noexcept { return mutex_; }

private:
    KEVENT* event_ = nullptr;
    KMUTEX* mutex_ = nullptr;
};

}  // namespace sass::kernel
