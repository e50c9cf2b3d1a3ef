// The plug-and-play worker: calls the bound function once for every notification counted by the
// plug-and-play thread, on a thread of its own, so the window's thread never waits for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "qoapal/status.h"
#include "qoapal/thread.h"
#include "qoswitch_sae/work_queue.h"

namespace nQOAPAL000::detail {

template <typename Function>
class tPnPWorker : public iThread {
public:
    static constexpr const char* kThreadName = "qoswitch_sae::nQOAPAL000::tPnPWorker";

    // Starts the worker's thread; failures go to status.
    tPnPWorker(const Function* function, nQOAPALS100::tStatus& status) noexcept : function_(function) {
        wake_ = createEvent(status);
        if (status.isNotFatal()) controller_.start(*this, kThreadName, status);
    }

    // Stops and joins the thread; notifications still counted are not delivered.
    ~tPnPWorker() override {
        stop_.store(1);
        pending_.fetch_add(1);
        if (wake_ != nullptr) SetEvent(wake_);
        controller_.join();
        if (wake_ != nullptr) CloseHandle(wake_);
    }
    tPnPWorker(const tPnPWorker&) = delete;
    tPnPWorker& operator=(const tPnPWorker&) = delete;

    // One more call of the bound function (from the plug-and-play thread).
    void notify() noexcept {
        pending_.fetch_add(1);
        SetEvent(wake_);
    }

    // An empty function throws boost::bad_function_call, which ends the worker's thread.
    void run() override {
        for (;;) {
            WaitForSingleObject(wake_, INFINITE);
            if (pending_.load() == 0) continue;
            do {
                if (stop_.load() != 0) return;
                (*function_)();
            } while (pending_.fetch_sub(1) - 1 != 0);
        }
    }

private:
    const Function* function_;
    std::atomic<std::uint32_t> stop_{0};
    std::atomic<std::uint32_t> pending_{0};
    HANDLE wake_ = nullptr;
    tThreadController controller_;
};

}  // namespace nQOAPAL000::detail
