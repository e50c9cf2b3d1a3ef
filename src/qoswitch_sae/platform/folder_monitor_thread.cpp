/*
 * Watches one folder on a thread of its own and calls signal_ each time the monitor's wait reports
 * a change. The monitor is made before the thread, because run() uses it from its first step.
 * Shutdown sets stop_, stops the monitor, joins the thread and only then frees the monitor.
 */
#include "qoswitch_sae/folder_monitor_thread.h"

#include "qoerr/exception.h"
#include "qojsonconfig/synchronized_configuration.h"

namespace qoswitch_sae {

FolderMonitorThread::FolderMonitorThread(qojsonconfig::SynchronizedConfiguration& configuration,
                                         const std::string& folder)
    : FolderMonitorThread([&configuration] { configuration.signalChange(); }, folder) {}

FolderMonitorThread::FolderMonitorThread(std::function<void()> signal, const std::string& folder)
    : signal_(std::move(signal)) {
    {
        qoerr::ThrowingStatus status;
        const char* folders[] = {folder.c_str()};
        monitor_ = std::make_unique<qoafa::DirectoryMonitor>(folders, 1, status);
    }
    nQOAPALS100::tStatus platform;
    nQOAPAL000::tThread::create(&FolderMonitorThread::entry, this, thread_, kThreadName, platform);
    if (platform.isFatal()) {
        // A thread that exists all the same is stopped before the exception leaves.
        stop_.store(true);
        monitor_->stop();
        // The destructor does not run for an object whose constructor throws, so the join has to
        // happen here.
        if (thread_.started) nQOAPAL000::tThread::join(thread_);
        qoerr::ThrowingStatus status;
        qoerr::Status::mergeFromApal(platform, status);
    }
    created_ = true;
}

FolderMonitorThread::~FolderMonitorThread() {
    stop_.store(true);
    monitor_->stop();
    if (thread_.started) nQOAPAL000::tThread::join(thread_);
    monitor_.reset();
    nQOAPAL000::tThread::close(thread_);
}

void FolderMonitorThread::entry(void* self) { static_cast<FolderMonitorThread*>(self)->run(); }

void FolderMonitorThread::run() {
    while (!stop_.load()) {
        qoerr::Status status;
        const bool changed = monitor_->wait(0xFFFFFFFFu, status);
        // Checked before the status, so whatever the wait reports during a stop ends the thread
        // without an exception or a signal.
        if (stop_.load()) return;
        // A failing wait would fail again at once: the thread ends with the error.
        qoerr::Status::throwIfError(status);
        if (!changed) return;
        signal_();
    }
}

}  // namespace qoswitch_sae
