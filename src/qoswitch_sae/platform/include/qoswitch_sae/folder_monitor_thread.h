// A thread that watches the configuration folder and signals the synchronized configuration
// once per wake-up; destroying it stops and joins the thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "qoafa/directory_monitor.h"
#include "qoapal/thread.h"

namespace qojsonconfig {
class SynchronizedConfiguration;
}

namespace qoswitch_sae {

class FolderMonitorThread {
public:
    // Throws qoerr::Exception when the folder cannot be watched or the thread not started.
    FolderMonitorThread(qojsonconfig::SynchronizedConfiguration& configuration, const std::string& folder);
    // Any signal target (the configuration's change event in the expert).
    FolderMonitorThread(std::function<void()> signal, const std::string& folder);
    ~FolderMonitorThread();
    FolderMonitorThread(const FolderMonitorThread&) = delete;
    FolderMonitorThread& operator=(const FolderMonitorThread&) = delete;

    static constexpr const char* kThreadName = "qoswitch_sae";

private:
    static void entry(void* self);
    void run();

    std::atomic<bool> stop_{false};
    std::function<void()> signal_;
    nQOAPAL000::tThread thread_;
    bool created_ = false;
    std::unique_ptr<qoafa::DirectoryMonitor> monitor_;
};

}  // namespace qoswitch_sae
