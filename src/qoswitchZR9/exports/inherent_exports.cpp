// The IVI inherent exports: reset, self test, revision, the error information and the engine's
// interchange and coercion records.
#include "hxivi/erroraccessor/ErrorAccessor.h"
#include "hxivi/session/LanguageAccessor.h"
#include "qoSwitchZR9.h"
#include "qoswitchzr9/export_frame.h"

using hxivi::IviWrapperInterface;
using qoswitchzr9::runFramed;
using qoswitchzr9::runForNoSession;
using qoswitchzr9::Session;

namespace {

// Bit 31 is clear, so as a signed ViStatus this is positive. The frames treat just codes below
// zero as failures, so a caller testing for a negative status does not see an error here.
constexpr ViStatus kErrorQueryNotSupported = static_cast<ViStatus>(0x3FFC0104u);
// Bit 31 is set, so the cast gives a negative ViStatus, which callers read as a failure. The
// literal is unsigned because the value does not fit a positive 32-bit signed integer.
constexpr ViStatus kInvalidParameter = static_cast<ViStatus>(0xBFFA000Fu);

uint32_t languageOf(const Session& session) { return static_cast<uint32_t>(session.language()); }

}  // namespace

extern "C" {

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_reset(ViSession vi) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) { session.reset(); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ResetWithDefaults(ViSession vi) {
    // Both steps run under the one engine lock the frame takes. The reset comes first so that the
    // default setup is applied on top of it; if the reset throws, the defaults are not applied and
    // the failure is recorded for vi.
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        session.reset();
        engine.ApplyDefaultSetup(0);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_self_test(ViSession vi, ViInt16* selfTestResult, ViChar selfTestMessage[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        // The lambda returns nothing, so the export returns 0 unless something throws. What the
        // test found has to be read from the two output parameters, not from the return value.
        session.selfTest(session.language(), selfTestResult, selfTestMessage);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_revision_query(ViSession vi, ViChar driverRevision[],
                                                       ViChar instrumentRevision[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        session.revisionQuery(session.language(), driverRevision, instrumentRevision);
    });
}

// Uses neither vi nor the engine lock, so the answer is the same for an open, closed or zero
// session. Without a frame it has to run the language probe itself, in case it is the first
// exported call of the process.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_error_query(ViSession, ViInt32* errorCode, ViChar errorMessage[]) {
    qoswitchzr9::probeProcessLanguageOnce();
    // Both pointers are checked before either is written, so a rejected call leaves the caller's
    // variables as they were.
    if (errorCode == nullptr || errorMessage == nullptr) return kInvalidParameter;
    *errorCode = 0;
    errorMessage[0] = '\0';
    return kErrorQueryNotSupported;
}

// The text is written in the session's language, which is why this needs a session even though
// errorCode is supplied by the caller.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_error_message(ViSession vi, ViStatus errorCode, ViChar errorMessage[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        session.errorAccessor().errorMessage(languageOf(session), errorCode, errorMessage, hxivi::kErrorTextFlags);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetError(ViSession vi, ViStatus* code, ViInt32 bufferSize,
                                                 ViChar description[]) {
    // Zero names no session, so there is nothing to lock and no Session to find. The language then
    // comes from the accessor for session 0, and a literal true takes the place of the session's
    // graphicalEnvironment() flag.
    if (vi == 0) {
        return runForNoSession([&] {
            hxivi::IviWrapper noSession(0);
            const int32_t language = hxivi::LanguageAccessor::instance().getLanguage(noSession);
            return hxivi::ErrorAccessor::instance().getError(static_cast<uint32_t>(language), noSession, true, code,
                                                             bufferSize, description, hxivi::kErrorTextFlags);
        });
    }
    // The lambda returns getError's own result, and the frame passes it on unless an exception
    // left a negative status, which takes precedence.
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        return session.errorAccessor().getError(languageOf(session), engine, session.graphicalEnvironment(), code,
                                                bufferSize, description, hxivi::kErrorTextFlags);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ClearError(ViSession vi) {
    // Session 0 has its own error information, cleared through a temporary wrapper without a lock,
    // matching the split in qoSwitchZR9_GetError.
    if (vi == 0) {
        return runForNoSession([] { hxivi::IviWrapper(0).ClearErrorInfo(0); });
    }
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { engine.ClearErrorInfo(0); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetNextInterchangeWarning(ViSession vi, ViInt32 bufferSize,
                                                                  ViChar interchangeWarning[]) {
    // The engine's return value becomes the export's result, while the operations without a return
    // value give 0 on success.
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) {
        return engine.GetNextInterchangeCheckString(bufferSize, interchangeWarning, 0);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ResetInterchangeCheck(ViSession vi) {
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { engine.ResetInterchangeCheck(0); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ClearInterchangeWarnings(ViSession vi) {
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { engine.ClearInterchangeWarnings(0); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize,
                                                              ViChar coercionRecord[]) {
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) {
        return engine.GetNextCoercionString(bufferSize, coercionRecord, 0);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_InvalidateAllAttributes(ViSession vi) {
    // The session argument goes unused, yet the frame still looks up the plug-in session first, so
    // a failed lookup ends the call before the engine is asked to invalidate anything.
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { engine.InvalidateAllAttributes(0); });
}

}  // extern "C"
