// Closing sessions on behalf of the registry: directly in this process, or by a request to the
// process that owns the session.
#pragma once

#include <cstdint>
#include <functional>

#include "qoerr/status.h"

namespace qoslid {

// Closes one session of the calling process; its outcome is not reported.
using CloseFunction = std::function<std::int32_t(std::uint32_t vi)>;

template <class Session, class Process>
class AutoCloseManagerInterface {
public:
    virtual ~AutoCloseManagerInterface() = default;
    virtual void setCloseFunction(CloseFunction function, qoerr::Status& status) = 0;
    virtual void startListening(Session vi, qoerr::Status& status) = 0;
    virtual void stopListening(Session vi, qoerr::Status& status) = 0;
    virtual void closeSession(Session vi, std::int32_t autoCloseMode, qoerr::Status& status) = 0;
};

}  // namespace qoslid
