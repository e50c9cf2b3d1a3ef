/*
 * Hands plug-and-play events to the shared configuration by having a thread call signalChange on
 * it. The configuration must outlive this object, because the callback holds a plain pointer to
 * it.
 */
#include "qoswitch_sae/plug_and_play_notification.h"

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/pnp_thread.h"

namespace qoswitch_sae {

// Only the change event is signalled: the configuration-change thread finds out what changed.
struct PlugAndPlayNotification::Thread {
    explicit Thread(qojsonconfig::SynchronizedConfiguration& configuration, nQOAPALS100::tStatus& status)
        : pnp(boost::bind(&qojsonconfig::SynchronizedConfiguration::signalChange, &configuration), status) {}

    nQOAPAL000::tPnPThread<boost::function<void()>> pnp;
};

PlugAndPlayNotification::PlugAndPlayNotification(qojsonconfig::SynchronizedConfiguration& configuration) {
    nQOAPALS100::tStatus status;
    thread_ = std::make_unique<Thread>(configuration, status);
}

// Defaulted here because unique_ptr can delete Thread only where that type is complete.
PlugAndPlayNotification::~PlugAndPlayNotification() = default;

}  // namespace qoswitch_sae
