// The proxy of a real module: every request of the five interfaces sent over the module's device
// handle. Opened by the interface proxy factory; the destructor closes the handle.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "qoapal/device_interface_proxy.h"
#include "qoapal/status.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"

namespace qozr9 {

class tInterfaceProxy_qozr9 final : public nQOAPAL000::tDeviceInterfaceProxy, public tInterfaceProxyRequests_qozr9 {
public:
    tInterfaceProxy_qozr9() noexcept = default;
    ~tInterfaceProxy_qozr9() override = default;
    tInterfaceProxy_qozr9(const tInterfaceProxy_qozr9&) = delete;
    tInterfaceProxy_qozr9& operator=(const tInterfaceProxy_qozr9&) = delete;

    // The module lock belongs to the handle, and the driver refuses a second acquire on one
    // handle (0xBFFA5010). Threads of one session share the handle, so their switch transactions
    // take turns here, from the acquire to the release, as other handles wait in the driver.
    void acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) override {
        if (status.isFatal()) return;
        transaction_.lock();
        tInterfaceProxyRequests_qozr9::acquireSwitchStateBuffer(status);
        if (status.isFatal()) {
            transaction_.unlock();
            return;
        }
        holder_.store(std::this_thread::get_id());
    }
    void releaseSwitchStateBuffer(const std::uint32_t* commandWords, std::uint32_t wordCount, bool commit,
                                  nQOAPALS100::tStatus& status) override {
        tInterfaceProxyRequests_qozr9::releaseSwitchStateBuffer(commandWords, wordCount, commit, status);
        // A transaction taken by a reset holds no turn here.
        if (holder_.load() == std::this_thread::get_id()) {
            holder_.store(std::thread::id());
            transaction_.unlock();
        }
    }

private:
    std::mutex transaction_;
    std::atomic<std::thread::id> holder_{};
};

}  // namespace qozr9
