// The graphical environment's session openers and close: the environment's language, the
// graphical-environment mark on the session, and a failure's text in the caller's buffer.
#include "qoSwitchZR9.h"
#include "qoswitchzr9/ViSessionManager.h"
#include "qoswitchzr9/export_frame.h"
#include "qoswitchzr9/gwrt_binding.h"

using qoswitchzr9::runForNoSession;
using qoswitchzr9::ViSessionManager;

namespace {

// A failed open leaves its text in the error information of no session: it goes to the caller.
ViStatus withErrorText(ViStatus code, ViInt32 errorBufferSize, ViChar errorBuffer[]) {
    // Every nonzero code counts, positive ones included; with 0 the caller's buffer is not
    // touched. The status read along with the text goes into a local and is dropped, so the caller
    // gets the code of the open itself.
    if (code != 0) {
        ViStatus stored = 0;
        qoSwitchZR9_GetError(0, &stored, errorBufferSize, errorBuffer);
    }
    return code;
}

}  // namespace

extern "C" {

// Opens without options by passing an empty option string; idQuery is accepted but has no effect.
// The language is probed before the open because it is one of its arguments, and the true marks
// the session as opened by the graphical environment.
QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_init(ViRsrc resourceName, ViBoolean /*idQuery*/, ViBoolean resetDevice,
                                                ViSession* vi, ViInt32 errorBufferSize, ViChar errorBuffer[]) {
    const int32_t language = qoswitchzr9::probeGraphwellLanguage();
    const ViStatus code = runForNoSession(
        [&] { ViSessionManager::init(resourceName, resetDevice, "", language, true, vi); });
    return withErrorText(code, errorBufferSize, errorBuffer);
}

// Same sequence as the plain open, except that the caller's option string is passed on.
QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_InitWithOptions(ViRsrc resourceName, ViBoolean /*idQuery*/,
                                                           ViBoolean resetDevice, ViConstString optionString,
                                                           ViSession* newVi, ViInt32 errorBufferSize,
                                                           ViChar errorBuffer[]) {
    const int32_t language = qoswitchzr9::probeGraphwellLanguage();
    const ViStatus code = runForNoSession(
        [&] { ViSessionManager::init(resourceName, resetDevice, optionString, language, true, newVi); });
    return withErrorText(code, errorBufferSize, errorBuffer);
}

// Topology and simulation arrive as arguments of their own, so this open takes no option string.
// The error text follows the same path as in the other two.
QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_InitWithTopology(ViRsrc resourceName, ViConstString topologyName,
                                                            ViBoolean simulate, ViBoolean resetDevice, ViSession* vi,
                                                            ViInt32 errorBufferSize, ViChar errorBuffer[]) {
    const int32_t language = qoswitchzr9::probeGraphwellLanguage();
    const ViStatus code = runForNoSession([&] {
        ViSessionManager::initWithTopology(resourceName, topologyName, simulate, resetDevice, language, true, vi);
    });
    return withErrorText(code, errorBufferSize, errorBuffer);
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_close(ViSession vi, ViInt32 errorBufferSize, ViChar errorBuffer[]) {
    const ViStatus code = qoSwitchZR9_close(vi);
    // Zero and positive codes return at once and leave the buffer alone, unlike the openers, which
    // also fetch a text for positive codes.
    if (code >= 0) return code;
    ViStatus reported = code;
    // The text is asked from no session (0), not from vi, on which the close has just been tried.
    // reported starts as the close's code, and whatever status this call stores there is what the
    // caller gets.
    qoSwitchZR9_GetError(0, &reported, errorBufferSize, errorBuffer);
    return reported;
}

}  // extern "C"
