// Registers a session being opened: finds its module, closes an older session of the module in
// this process, refuses one of another process, and enters the new record. Unless committed,
// the record is removed again when the registration object goes.
#pragma once

#include <array>
#include <cstdint>

#include "qoslid/AutoCloseManagerInterface.h"
#include "qoslid/DeviceFinder.h"
#include "qoslid/SessionInformationManager.h"

namespace qoslid {

class AutoCloseRegistration {
public:
    static constexpr std::int32_t kResourceReserved = static_cast<std::int32_t>(0xBFFA4001);

    // Called with the registry locked (held); failures are thrown as qoerr::Exception and leave
    // no record of the new session. Simulated sessions are not registered.
    AutoCloseRegistration(const MutexCrossProcessLock& held, const char* resourceName, std::uint32_t vi,
                          bool simulated, SessionManagerInterface* manager, CloseFunction close,
                          DeviceFinderInterface* finder, const std::array<std::uint8_t, 16>& reserved);
    ~AutoCloseRegistration();
    AutoCloseRegistration(const AutoCloseRegistration&) = delete;
    AutoCloseRegistration& operator=(const AutoCloseRegistration&) = delete;

    // The session is fully open: its record stays for the session's life.
    void commit() noexcept { committed_ = true; }

private:
    const MutexCrossProcessLock& held_;
    std::uint32_t vi_;
    bool simulated_;
    SessionManagerInterface* manager_;
    bool committed_ = false;
};

}  // namespace qoslid
