#include "qoswitch_sae/plug_and_play_notification.h"

#include "qojsonconfig/synchronized_configuration.h"

namespace qoswitch_sae {

struct PlugAndPlayNotification::Thread {};

PlugAndPlayNotification::PlugAndPlayNotification(qojsonconfig::SynchronizedConfiguration&) {}

PlugAndPlayNotification::~PlugAndPlayNotification() = default;

}  // namespace qoswitch_sae
