// The exports of the session lock, routes, relays and channel names.
#include <string>

#include "qoSwitchZR9.h"
#include "qosstutf8/code_pages.h"
#include "qoswitchzr9/channel_names.h"
#include "qoswitchzr9/export_frame.h"
#include "qoswitchzr9/size_protocol.h"

using hxivi::IviWrapperInterface;
using qoswitchzr9::runFramed;
using qoswitchzr9::Session;

namespace {

// A relay name of the caller, in the 8-bit encoding of the session's language, as UTF-8.
std::string relayNameUtf8(const Session& session, const char* relayName) {
    // The converter's second argument is the language plus one, so language 0 is passed as 1. The
    // same offset is used wherever the exports convert a name from a language number, so a change
    // has to be made in all those places.
    return qosstutf8::mbsToUtf8String(relayName, static_cast<uint32_t>(session.language()) + 1);
}

// One relay's name, converted and checked; then read names one value through read.
template <typename Read>
void readSingleRelay(Session& session, const char* relayName, ViInt32* value, Read read) {
    // A null name goes to the name check before the conversion, so that the check decides how null
    // is reported and not the converter.
    if (relayName == nullptr) qoswitchzr9::checkSingleRelayName(nullptr);
    const std::string name = relayNameUtf8(session, relayName);
    // The check sees the UTF-8 form, the same bytes the core gets. It has to hold the name to one
    // relay, since read is given room for just one value.
    qoswitchzr9::checkSingleRelayName(name.c_str());
    uint32_t result = 0;
    // A null value pointer is passed on as null, leaving the core to judge it, instead of being
    // hidden behind the local result.
    read(name.c_str(), value == nullptr ? nullptr : &result);
    // Reached only when read did not throw, so after a failure the caller's variable keeps its old
    // value.
    if (value != nullptr) *value = static_cast<ViInt32>(result);
}

}  // namespace

extern "C" {

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_LockSession(ViSession vi, ViBoolean* callerHasLock) {
    // The frame already holds the engine lock here, so this takes it a second time. The frame's
    // guard gives back its own hold on leaving, and the one taken here stays with the caller.
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { engine.LockSession(callerHasLock, 0); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_UnlockSession(ViSession vi, ViBoolean* callerHasLock) {
    // Gives up the caller's hold while the frame still has its own, which the guard releases
    // afterwards. Lock and unlock therefore depend on the engine counting nested holds.
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { engine.UnlockSession(callerHasLock, 0); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_Connect(ViSession vi, ViConstString channel1, ViConstString channel2) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        // The temporary string lives until the end of the full expression, so c_str() stays valid
        // for the whole connect call. Storing that pointer for later use would leave it dangling.
        session.core().connect(qoswitchzr9::makeConnectionSpec(engine, channel1, channel2).c_str());
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_ConnectMultiple(ViSession vi, ViConstString connectionList) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        session.core().connect(qoswitchzr9::normalizeConnectionList(engine, connectionList).c_str());
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_Disconnect(ViSession vi, ViConstString channel1, ViConstString channel2) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        // The spec is built by the same function as in qoSwitchZR9_Connect, so the same pair of
        // channels names the same connection in both directions.
        session.core().disconnect(qoswitchzr9::makeConnectionSpec(engine, channel1, channel2).c_str());
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_DisconnectMultiple(ViSession vi, ViConstString connectionList) {
    // The list reaches the core as the caller wrote it, without the normalizeConnectionList step
    // that qoSwitchZR9_ConnectMultiple and qoSwitchZR9_SetPath apply.
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) { session.core().disconnect(connectionList); });
}

// qoSwitchZR9_Disable is an alias of this symbol, so a change here changes both exports. The alias
// also needs this definition to stay in the same source file with C linkage.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_DisconnectAll(ViSession vi) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) { session.core().disconnectAll(); });
}

// One entry point under two names.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_Disable(ViSession vi) __attribute__((alias("qoSwitchZR9_DisconnectAll")));

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetPath(ViSession vi, ViConstString channel1, ViConstString channel2,
                                                ViInt32 bufferSize, ViChar path[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        return session.getPath(channel1, channel2, bufferSize, path);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetPath(ViSession vi, ViConstString pathList) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        session.core().setPath(qoswitchzr9::normalizeConnectionList(engine, pathList).c_str());
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CanConnect(ViSession vi, ViConstString channel1, ViConstString channel2,
                                                   ViInt32* pathCapability) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        session.canConnect(channel1, channel2, pathCapability);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_IsDebounced(ViSession vi, ViBoolean* isDebounced) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) { session.isDebounced(isDebounced); });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_WaitForDebounce(ViSession vi, ViInt32 maximumTimeMs) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        // The engine lock is held while waiting, so other framed calls on this session wait too.
        // The cast keeps the bits: -1 reaches the core as 4294967295.
        session.core().waitForSettle(static_cast<uint32_t>(maximumTimeMs));
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_RelayControl(ViSession vi, ViConstString relayName, ViInt32 relayAction) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        const std::string name = relayNameUtf8(session, relayName);
        // Null stays null, so the core can tell a missing name from an empty one. No single-relay
        // check is made here, unlike in the count and position reads.
        session.core().relayControl(relayName == nullptr ? nullptr : name.c_str(),
                                    static_cast<uint32_t>(relayAction));
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetRelayCount(ViSession vi, ViConstString relayName, ViInt32* relayCount) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        readSingleRelay(session, relayName, relayCount,
                        [&](const char* name, uint32_t* out) { session.core().getRelayCounts(name, out); });
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetRelayPosition(ViSession vi, ViConstString relayName,
                                                         ViInt32* relayPosition) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        readSingleRelay(session, relayName, relayPosition,
                        [&](const char* name, uint32_t* out) { session.core().getRelayPositions(name, out); });
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetRelayName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                                     ViChar relayName[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        uint64_t needed = 0;
        // The index is sign-extended, so -1 becomes 18446744073709551615 and cannot pass for a
        // small valid index. Note the argument order: size, needed, then buffer, where
        // getAttributeString takes the buffer first.
        session.core().getRelayName(static_cast<uint64_t>(static_cast<int64_t>(index)),
                                    qoswitchzr9::widenSize(bufferSize), &needed, relayName);
        return qoswitchzr9::requiredSizeOrZero(needed, bufferSize);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetChannelName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                                       ViChar channelName[]) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        // The index stays signed and the session handles the buffer size itself, so its result is
        // returned without requiredSizeOrZero.
        return session.getChannelName(index, bufferSize, channelName);
    });
}

}  // extern "C"
