// The configuration-change thread's work: waits for change reports of the synchronized
// configuration, turns device keys into item names, updates the item cache and hands each kind,
// in ascending order, to the asynchronous notification handler.
#pragma once

#include "qoapal/thread.h"
#include "sysapicpp/item_cache.h"
#include "sysapicpp/notification_handlers.h"

namespace qojsonconfig {
class SynchronizedConfiguration;
}

namespace qoswitch_sae {

class EventNotificationHandler : public nQOAPAL000::iThread {
public:
    static constexpr const char* kThreadName = "qoswitch_sae";

    EventNotificationHandler(qojsonconfig::SynchronizedConfiguration& configuration, sysapicpp::ItemCache& cache,
                             sysapicpp::AsyncNotificationHandler& notifier) noexcept
        : configuration_(configuration), cache_(cache), notifier_(notifier) {}

    // Returns when the configuration stops; what escapes (a kind 4 from the cache, a failing
    // queue) ends the thread through its entry.
    void run() override;

private:
    qojsonconfig::SynchronizedConfiguration& configuration_;
    sysapicpp::ItemCache& cache_;
    sysapicpp::AsyncNotificationHandler& notifier_;
};

}  // namespace qoswitch_sae
