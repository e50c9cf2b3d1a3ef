// The relay-test exports and the route manager's read of the connected-channel state.
#include "qoSwitchZR9.h"
#include "qoswitchzr9/export_frame.h"
#include "qoswitchzr9/relay_test.h"
#include "qoswitchzr9/size_protocol.h"

using hxivi::IviWrapperInterface;
using qoswitchzr9::runFramed;
using qoswitchzr9::Session;

namespace {

// The module's connected-channel state as a whole-device attribute.
constexpr ViAttr kInitialChannelState = 1151001;

}  // namespace

extern "C" {

// The frame's lock covers this one call. A caller that needs initialising, port configuration and
// measuring to run undisturbed by other threads has to hold the session lock across them, for
// which qoSwitchZR9_LockSession exists.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayTest_InitializeForRelayTest(ViSession vi) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        qoswitchzr9::initializeForRelayTest(session.core());
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayTest_ConfigureTestPorts(ViSession vi, ViUInt32 testPortSelector) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        // The selector goes on unchanged, with no range check at this level, so an unsuitable
        // value has to be refused further down by an exception.
        qoswitchzr9::configureTestPorts(session.core(), testPortSelector);
    });
}

// The answer comes back through pathDetected. A return of 0 means that the query ran, not that a
// path was found.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayTest_IsPathDetected(ViSession vi, ViBoolean* pathDetected) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        qoswitchzr9::detectPath(session.core(), pathDetected);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayTest_MeasureResistance(ViSession vi, ViReal64* resistance) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) { session.core().measureResistance(resistance); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayTest_ReadResistanceBaselines(ViSession vi, ViConstString relayNames,
                                                                          const ViUInt32 relayContacts[],
                                                                          float* temperature, ViUInt32 relayCounts[],
                                                                          ViReal64 resistances[]) {
    // The names and contacts are inputs, while the temperature, counts and resistances are filled
    // in. No array length is passed, so the caller must size the arrays to suit the relays it
    // names.
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        session.core().readResistanceBaselines(relayNames, relayContacts, temperature, relayCounts, resistances);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayTest_WriteResistanceBaselines(ViSession vi, ViConstString relayNames,
                                                                           const ViUInt32 relayContacts[],
                                                                           float temperature,
                                                                           const ViUInt32 relayCounts[],
                                                                           const ViReal64 resistances[]) {
    // Takes the same argument order as the read, but the temperature comes by value: one
    // temperature applies to the whole call, while counts and resistances are arrays.
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        session.core().writeResistanceBaselines(relayNames, relayContacts, temperature, relayCounts, resistances);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetInitiallyConnectedChannelStateForQOSE(ViSession vi, ViInt32 bufferSize,
                                                                                  ViChar state[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        // Starts at zero so that the result is defined even if the core leaves it untouched.
        uint64_t needed = 0;
        session.core().getAttributeString("", kInitialChannelState, state, qoswitchzr9::widenSize(bufferSize),
                                          &needed);
        // The size is returned whatever bufferSize was: if needed is 12, the export returns 12 for
        // a large buffer as well as for a small one. Callers must therefore not take a positive
        // result as a sign of a short buffer.
        return static_cast<ViStatus>(needed);
    });
}

}  // extern "C"
