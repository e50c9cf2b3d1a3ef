// The process-wide session registry, the process-wide last-error store and the call frame of the
// qozr9 exports.
#pragma once

#include <cstdint>
#include <utility>

#include "atat/error_handler.h"
#include "atat/session_manager.h"
#include "qoerr/error_store.h"
#include "qoerr/status.h"
#include "qozr9/error_codes.h"
#include "qozr9/session.h"

namespace qozr9 {

using SessionRegistry = atat::SessionManager<std::uint64_t, Session>;
using SessionRef = SessionRegistry::Ptr;
using ErrorHandler = atat::ErrorHandler<SessionRegistry, qozr9ErrorCodes>;

// Both live from library load to unload.
SessionRegistry& sessionRegistry();
atat::ErrorStore& processErrorStore();

// operation() for exports without a session; returns the code for the caller.
template <typename Operation>
std::int32_t callWithoutSession(qoerr::Status* status, Operation&& operation) noexcept {
    return atat::callWithoutSession<SessionRegistry, qozr9ErrorCodes>(sessionRegistry(), processErrorStore(), status,
                                                                      std::forward<Operation>(operation));
}

// operation(Session&) for sessioned exports; an unknown handle fails with 0xBFFA1190.
template <typename Operation>
std::int32_t callWithSession(std::uint64_t sessionHandle, qoerr::Status* status, Operation&& operation) noexcept {
    return atat::callWithSession<SessionRegistry, qozr9ErrorCodes>(sessionRegistry(), processErrorStore(),
                                                                   sessionHandle, status,
                                                                   std::forward<Operation>(operation));
}

}  // namespace qozr9
