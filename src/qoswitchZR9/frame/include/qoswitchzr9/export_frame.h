// The frame of every sessioned export and engine callback: lock the engine session, find the
// plug-in session through its session-pointer attribute, run one operation, and turn a failure
// into the engine's error information (of vi, or of no session when vi cannot be locked) and the
// status code.
#pragma once

#include <exception>
#include <type_traits>

#include "hxivi/IviWrapper.h"
#include "hxivi/erroraccessor/SessionLock.h"
#include "qoerr/status.h"
#include "qoswitchzr9/Session.h"
#include "qoswitchzr9/process_language.h"

namespace qoswitchzr9 {

// Inside a catch handler: the error road for engine's session in the language of that session.
// A failure of the road itself is recorded for no session.
void recordError(qoerr::Status& status, hxivi::IviWrapperInterface& engine) noexcept;
// Inside a catch handler: the error road for no session (vi 0) in the process language.
void recordErrorForNoSession(qoerr::Status& status) noexcept;

// Both frames first run the once-per-process probe of the graphical environment's language, so the
// first exported call of the process sets the process language before it does anything else.

// Takes the engine lock of a session; false, with the no-session error recorded, when there is none.
inline bool lockEngine(hxivi::IviWrapper& engine, qoerr::Status& status) {
    try {
        engine.LockSession(nullptr, 0);
        return true;
    } catch (const std::exception&) {
        recordErrorForNoSession(status);
        return false;
    }
}

// operation(Session&, IviWrapperInterface&) returns void or the export's own ViStatus result; the
// frame returns the error code of a failure, else that result (0 for void).
template <typename Operation>
ViStatus runFramed(ViSession vi, Operation&& operation) {
    probeProcessLanguageOnce();
    qoerr::Status status;
    hxivi::IviWrapper engine(vi);
    if (!lockEngine(engine, status)) return status.code;
    ViStatus result = 0;
    {
        const hxivi::SessionLock guard(engine, nullptr);
        try {
            Session& session = Session::of(engine);
            if constexpr (std::is_void_v<std::invoke_result_t<Operation&, Session&, hxivi::IviWrapperInterface&>>) {
                operation(session, static_cast<hxivi::IviWrapperInterface&>(engine));
            } else {
                result = operation(session, static_cast<hxivi::IviWrapperInterface&>(engine));
            }
        } catch (const std::exception&) {
            recordError(status, engine);
        }
    }
    return status.code < 0 ? status.code : result;
}

// For the exports without a frame: runs operation, and a failure through the error road for no
// session.
template <typename Operation>
ViStatus runForNoSession(Operation&& operation) {
    probeProcessLanguageOnce();
    qoerr::Status status;
    ViStatus result = 0;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Operation&>>) {
            operation();
        } else {
            result = operation();
        }
    } catch (const std::exception&) {
        recordErrorForNoSession(status);
    }
    return status.code < 0 ? status.code : result;
}

}  // namespace qoswitchzr9
