// The expert's plug-and-play thread: a hidden window registered for the driver's device-interface
// class; every arrival or removal signals a change of the synchronized configuration.
#pragma once

#include <memory>

namespace qojsonconfig {
class SynchronizedConfiguration;
}

namespace qoswitch_sae {

class PlugAndPlayNotification {
public:
    // Returns once the window and its registration exist; throws qoerr::Exception when they
    // cannot be made.
    explicit PlugAndPlayNotification(qojsonconfig::SynchronizedConfiguration& configuration);
    // Stops and joins the thread and its worker.
    ~PlugAndPlayNotification();
    PlugAndPlayNotification(const PlugAndPlayNotification&) = delete;
    PlugAndPlayNotification& operator=(const PlugAndPlayNotification&) = delete;

private:
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

}  // namespace qoswitch_sae
