// The plug-and-play thread: a thread that owns the hidden notification window and counts every
// arrival or removal of a device interface of the listed classes for the worker, which calls the
// bound function once per notification. Construction returns once the window and its
// registrations exist (or failed); destruction stops the window and joins both threads.
#pragma once

#include <windows.h>

#include <boost/function.hpp>

#include <cstddef>
#include <exception>
#include <new>
#include <vector>

#include "qoapal/critical_section.h"
#include "qoapal/status.h"
#include "qoapal/thread.h"
#include "qoapal/throwing_status.h"
#include "qoswitch_sae/notification_dispatcher.h"
#include "qoswitch_sae/pnp_worker.h"
#include "qoswitch_sae/work_queue.h"

namespace nQOAPAL000 {

namespace detail {
// -52000: the list of interface classes could not be copied.
void classListCopyFailed(nQOAPALS100::tStatus& status) noexcept;
}  // namespace detail

template <typename Dispatcher, typename Guid, typename Function>
class tPnPThreadTemplate : public iThread {
public:
    static constexpr const char* kThreadName = "qoswitch_sae::nQOAPAL000::tPnPThread";

    // Waits until the thread made its dispatcher; the dispatcher's failures reach status.
    tPnPThreadTemplate(const Function* function, const Guid* classes, std::size_t count,
                       nQOAPALS100::tStatus& status) noexcept
        : constructionStatus_(status), worker_(function, status) {
        try {
            if (status.isNotFatal()) classes_.assign(classes, classes + count);
        } catch (const std::bad_alloc&) {
            detail::classListCopyFailed(status);
        }
        ready_ = createEvent(status);
        createCriticalSection(section_, status);
        if (status.isNotFatal()) controller_.start(*this, kThreadName, status);
        // Only a thread that was started sets the ready event.
        if (controller_.thread().started) {
            WaitForSingleObject(ready_, INFINITE);
            status.merge(threadStatus_);
        }
    }

    ~tPnPThreadTemplate() override {
        if (constructionStatus_.isNotFatal()) {
            if (section_.initialised != 0) {
                EnterCriticalSection(&section_.section);
                if (dispatcher_ != nullptr) dispatcher_->stop();
                LeaveCriticalSection(&section_.section);
            }
            controller_.join();
        }
        // The worker stops next (a member, after this body); then the handles close.
        if (ready_ != nullptr) CloseHandle(ready_);
        destroyCriticalSection(section_);
    }
    tPnPThreadTemplate(const tPnPThreadTemplate&) = delete;
    tPnPThreadTemplate& operator=(const tPnPThreadTemplate&) = delete;

    // The plug-and-play thread: makes the dispatcher, then counts its notifications for the
    // worker until it ends (stop, error, window gone).
    void run() override {
        nQOAPALS100::tStatus local;
        {
            Dispatcher dispatcher(classes_.data(), classes_.size(), local);
            EnterCriticalSection(&section_.section);
            dispatcher_ = &dispatcher;
            LeaveCriticalSection(&section_.section);
            threadStatus_.merge(local);
            SetEvent(ready_);
            while (local.isNotFatal()) {
                dispatcher.pump();
                if (dispatcher.takeNotification()) {
                    worker_.notify();
                    continue;
                }
                if (dispatcher.status().isFatal()) {
                    local.merge(dispatcher.status());
                    dispatcher.status() = nQOAPALS100::tStatus();
                }
                break;
            }
            EnterCriticalSection(&section_.section);
            dispatcher_ = nullptr;
            LeaveCriticalSection(&section_.section);
        }
    }

private:
    nQOAPALS100::tStatus threadStatus_;
    nQOAPALS100::tStatus constructionStatus_;
    std::vector<Guid> classes_;
    Dispatcher* dispatcher_ = nullptr;
    HANDLE ready_ = nullptr;
    tCriticalSectionHolder section_{};
    tThreadController controller_;
    detail::tPnPWorker<Function> worker_;
};

namespace detail {
// Holds the bound function before the template part starts threads that call it.
template <typename Function>
struct tBoundFunction {
    explicit tBoundFunction(Function f) : boundFunction(std::move(f)) {}
    Function boundFunction;
};
}  // namespace detail

// The driver's device-interface class, the one class the expert listens to.
nQOAPALS100_tGUID driverInterfaceClass() noexcept;

template <typename Function>
class tPnPThread : private detail::tBoundFunction<Function>,
                   public tPnPThreadTemplate<tNotificationDispatcher, nQOAPALS100_tGUID, Function> {
    using Template = tPnPThreadTemplate<tNotificationDispatcher, nQOAPALS100_tGUID, Function>;

public:
    // Listens to the driver's interface class. Throws qoerr::Exception when status then holds an
    // error (unless an exception is already in flight).
    tPnPThread(Function bound, nQOAPALS100::tStatus& status)
        : tPnPThread(std::move(bound), std::vector<nQOAPALS100_tGUID>{driverInterfaceClass()}, status) {}
    tPnPThread(Function bound, const std::vector<nQOAPALS100_tGUID>& classes, nQOAPALS100::tStatus& status)
        : detail::tBoundFunction<Function>(std::move(bound)),
          Template(&this->detail::tBoundFunction<Function>::boundFunction, classes.data(), classes.size(), status) {
        if (status.isFatal() && std::uncaught_exceptions() == 0) qoerr::throwIfApalError(status);
    }
};

}  // namespace nQOAPAL000
