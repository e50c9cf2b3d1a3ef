// An instrument session: what one client holds open on one module. Registered in the process's
// session registry under a u64 handle and reached by every sessioned export through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ascapsu/capabilities_interface.h"
#include "atat/session.h"
#include "qoerr/error_store.h"
#include "dsc/absolute_time.h"
#include "qozr9/interface_proxy_factory.h"

namespace devicewindow {
class DeviceWindow;
}
namespace sass {
class ChannelAPI;
class RelayAPI;
class RelayCountAPI;
}  // namespace sass

namespace qozr9 {

class ResistanceMeasurementsAPI;
class ResistanceBaselinesAPI;

class Session : public atat::Session {
public:
    // A session bound to no module: a registry entry only (tests of the registry and call frame).
    explicit Session(const char* resourceName);
    // The full session over a module: takes ownership of the proxy and the window. Fails with
    // 0xBFFA001D when the module's switch-state buffer was never allocated.
    Session(AutoInterfaceProxyPtr proxy, const ascapsu::CapabilitiesInterface& capabilities, const char* resourceName,
            const char* serialNumber, bool simulated, std::unique_ptr<devicewindow::DeviceWindow> window);
    // Never throws: a failure while tearing the parts down is traced and the teardown goes on.
    ~Session() override;

    // The device interface path (real module) or device name (simulated module).
    const char* getResourceName() override;

    // Undelivered errors of calls on this session that passed no status record.
    atat::ErrorStore& getErrorStore() noexcept { return errorStore_; }

    // Typed attribute access under the session mutex. A null value pointer fails with 0xBFFA0058.
    template <typename T>
    void getAttribute(const char* channelName, std::uint32_t attributeId, T* value);
    void getAttribute(const char* channelName, std::uint32_t attributeId, std::string& value);
    template <typename T>
    void setAttribute(const char* channelName, std::uint32_t attributeId, T value);

    // The session's parts; a session bound to no module fails with 0xBFFA4019.
    sass::RelayAPI& relayAPI();
    sass::ChannelAPI& channelAPI();
    sass::RelayCountAPI& relayCountAPI();
    ResistanceMeasurementsAPI& resistanceMeasurements();
    ResistanceBaselinesAPI& resistanceBaselines();
    iInterfaceProxy_qozr9& proxy();

    bool isSimulated() const noexcept { return simulated_; }
    const std::string& serialNumber() const noexcept { return serialNumber_; }

private:
    struct Parts;
    Parts& parts();

    atat::ErrorStore errorStore_;
    std::string resourceName_;
    std::string serialNumber_;
    bool simulated_ = false;
    std::unique_ptr<Parts> parts_;
};

extern template void Session::getAttribute<std::uint32_t>(const char*, std::uint32_t, std::uint32_t*);
extern template void Session::getAttribute<std::int32_t>(const char*, std::uint32_t, std::int32_t*);
extern template void Session::getAttribute<double>(const char*, std::uint32_t, double*);
extern template void Session::getAttribute<bool>(const char*, std::uint32_t, bool*);
extern template void Session::getAttribute<std::uint64_t>(const char*, std::uint32_t, std::uint64_t*);
extern template void Session::getAttribute<qotypes::AbsoluteTime>(const char*, std::uint32_t,
                                                                  qotypes::AbsoluteTime*);
extern template void Session::setAttribute<std::uint32_t>(const char*, std::uint32_t, std::uint32_t);
extern template void Session::setAttribute<std::int32_t>(const char*, std::uint32_t, std::int32_t);
extern template void Session::setAttribute<double>(const char*, std::uint32_t, double);
extern template void Session::setAttribute<bool>(const char*, std::uint32_t, bool);
extern template void Session::setAttribute<std::uint64_t>(const char*, std::uint32_t, std::uint64_t);
extern template void Session::setAttribute<qotypes::AbsoluteTime>(const char*, std::uint32_t, qotypes::AbsoluteTime);
extern template void Session::setAttribute<std::string>(const char*, std::uint32_t, std::string);

}  // namespace qozr9
