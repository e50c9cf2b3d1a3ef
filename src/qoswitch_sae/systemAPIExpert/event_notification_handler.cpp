/*
 * Loops on the configuration's change reports until a wait returns false, which ends the thread's
 * work. For each kind the cache is updated before the notifier is called, so the notification is
 * not handed over ahead of the new items.
 */
#include "qoswitch_sae/event_notification_handler.h"

#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/switch_item.h"

namespace qoswitch_sae {

void EventNotificationHandler::run() {
    for (;;) {
        qojsonconfig::ChangeMap changes;
        if (!configuration_.waitForChanges(changes)) return;
        for (const auto& [kind, keys] : changes) {  // ascending kinds
            std::vector<std::string> names;
            names.reserve(keys.size());
            for (const std::string& key : keys) names.push_back(itemNameFromDeviceKey(key));
            cache_.update(static_cast<std::uint32_t>(kind), names);
            notifier_.notifyItems(static_cast<std::uint32_t>(kind), names);
        }
    }
}

}  // namespace qoswitch_sae
