#include "qoslid/AutoCloseManager.h"

#include <vector>

#include "../shared/reports.h"
#include "qoapal/platform_status_scope.h"
#include "qoslid/MutexCrossProcessLock.h"
#include "qoslid/SessionInformation.h"

namespace qoslid {
namespace {

constexpr std::uint32_t kUnloadWaitMs = 1000;

}  // namespace

// A listener and the controller of its thread. The thread runs a body that holds its own
// reference to the listener; releasing the pair joins the thread first.
template <class Session, class Process>
struct AutoCloseManager<Session, Process>::Listener {
    struct Body : qoswitchzr9::nQOAPAL000::iThread {
        explicit Body(std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>> served)
            : listener(std::move(served)) {}
        void run() override { listener->run(); }
        std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>> listener;
    };

    explicit Listener(std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>> thread)
        : listener(thread), body(std::move(thread)) {}
    ~Listener() { controller.join(); }

    std::shared_ptr<CrossProcessAutoCloseThreadInterface<Session, Process>> listener;
    Body body;
    qoswitchzr9::nQOAPAL000::tThreadController controller;
};

template <class Session, class Process>
AutoCloseManager<Session, Process>::AutoCloseManager(
    std::string registrationName, MutexCrossProcess* mutex,
    CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects,
    CrossProcessAutoCloseThreadFactoryInterface<Session, Process>& threads,
    CrossProcessAutoCloseThreadSignallerFactoryInterface<Session, Process>& signallers)
    : registrationName_(std::move(registrationName)),
      mutex_(mutex),
      objects_(objects),
      threads_(threads),
      signallers_(signallers) {}

template <class Session, class Process>
AutoCloseManager<Session, Process>::~AutoCloseManager() {
    std::vector<Entry> stopped;
    qoerr::Status status;
    // At unload a process must not hang on its own manager's mutex: the listeners are stopped
    // even when it cannot be had in time.
    const bool locked = mutex_->lockFor(kUnloadWaitMs, status);
    for (auto& [vi, entry] : listeners_) {
        qoerr::Status stopping;
        bool woke = false;
        if (auto signaller = signallers_.create(static_cast<Session>(vi), stopping)) woke = signaller->stop(stopping);
        // Not woken by the stop: either a request in flight held the word (the listener that its
        // count wakes answers the requester), or no signaller could reach the listener, which
        // would then wait for ever, and so would its join. The listener's own objects tell which.
        if (!woke && !entry->listener->woken()) entry->listener->end();
        stopped.push_back(std::move(entry));
    }
    listeners_.clear();
    if (locked) mutex_->unlock();
    // stopped ends here: every listener's thread is joined.
}

template <class Session, class Process>
bool AutoCloseManager<Session, Process>::closeFunctionSet(qoerr::Status& status) {
    if (status.isError()) return false;
    if (close_) return true;
    detail::reportSoftwareFault(status, "qoapalerr_softwareFaultAPALInternalUseOnly",
                                "You must set the CloseFunctionPtr prior to calling any functions.");
    return false;
}

template <class Session, class Process>
typename AutoCloseManager<Session, Process>::Entry AutoCloseManager<Session, Process>::takeEntry(Session vi) {
    auto found = listeners_.find(static_cast<std::uint32_t>(vi));
    if (found == listeners_.end()) return nullptr;
    Entry entry = std::move(found->second);
    listeners_.erase(found);
    return entry;
}

template <class Session, class Process>
void AutoCloseManager<Session, Process>::setCloseFunction(CloseFunction function, qoerr::Status& status) {
    if (status.isError()) return;
    close_ = function;
    threads_.setCloseFunction(std::move(function));
}

template <class Session, class Process>
void AutoCloseManager<Session, Process>::startListening(Session vi, qoerr::Status& status) {
    if (!closeFunctionSet(status)) return;
    Entry ended;
    MutexCrossProcessLock guard(mutex_, status);
    if (status.isError()) return;
    auto found = listeners_.find(static_cast<std::uint32_t>(vi));
    if (found != listeners_.end()) {
        // A listener still waiting keeps serving; one that has ended leaves its place to a new one.
        if (!found->second->listener->woken()) return;
        ended = takeEntry(vi);
    }
    auto thread = threads_.create(vi, status);
    if (!thread) return;
    auto entry = std::make_shared<Listener>(std::move(thread));
    {
        qoapal::PlatformStatusScope scope(status);
        entry->controller.start(entry->body, qoswitchzr9::kThreadName, scope.status());
    }
    if (status.isError()) {
        // Never started: wake nobody, just let the shared objects go.
        entry->controller.join();
        return;
    }
    listeners_.emplace(static_cast<std::uint32_t>(vi), std::move(entry));
}

template <class Session, class Process>
void AutoCloseManager<Session, Process>::stopListening(Session vi, qoerr::Status& status) {
    if (!closeFunctionSet(status)) return;
    Entry woken;
    {
        MutexCrossProcessLock guard(mutex_, status);
        if (status.isError()) return;
        if (listeners_.count(static_cast<std::uint32_t>(vi)) == 0) return;
        auto signaller = signallers_.create(vi, status);
        if (!signaller) return;
        if (signaller->stop(status)) woken = takeEntry(vi);
    }
}

template <class Session, class Process>
void AutoCloseManager<Session, Process>::closeSession(Session vi, std::int32_t autoCloseMode, qoerr::Status& status) {
    if (!closeFunctionSet(status)) return;
    if (autoCloseMode != kAutoCloseAnyProcess) {
        close_(static_cast<std::uint32_t>(vi));
        return;
    }
    Entry served;
    mutex_->lock(status);
    if (status.isError()) return;
    auto signaller = signallers_.create(vi, status);
    mutex_->unlock();
    if (!signaller) return;
    // The owner's listener closes the session under the registry lock and may need this mutex.
    signaller->requestClose(status);
    qoerr::Status relock;
    mutex_->lock(relock);
    status.mergeFrom(relock);
    if (relock.isError()) return;
    served = takeEntry(vi);
    signaller.reset();
    mutex_->unlock();
}

template <class Session, class Process>
bool AutoCloseManager<Session, Process>::listening(Session vi) {
    qoerr::Status status;
    MutexCrossProcessLock guard(mutex_, status);
    return listeners_.count(static_cast<std::uint32_t>(vi)) != 0;
}

template class AutoCloseManager<std::uint32_t, std::int32_t>;

}  // namespace qoslid
