// The engine callbacks of the switch attributes and of the session: each runs in the export frame
// on the vi the engine passes (the engine holds that session's lock, which is re-entrant) and
// forwards the access to qozr9 through the session's core wrapper.
#include <string>
#include <vector>

#include "qoerr/exception.h"
#include "qoswitchzr9/channel_names.h"
#include "qoswitchzr9/component.h"
#include "qoswitchzr9/driver_revision.h"
#include "qoswitchzr9/export_frame.h"
#include "qoswitchzr9/switch_attributes.h"

namespace qoswitchzr9 {

namespace {

using hxivi::IviWrapperInterface;

// Callers write through value or hand it on right after this check, so they rely on raise() not
// returning. It runs inside the frame, before the channel is coerced or the core is called.
template <typename T>
void requireValuePointer(const T* value) {
    if (value == nullptr) {
        qoerr::ErrorReport(static_cast<int32_t>(0xBFFA0058u), "ivierrors::ERR_NULL_POINTER", kComponent)
            .usage("kUsageTypeParameterName", "value")
            .raise();
    }
}

// No channel for a device-level attribute; otherwise the engine's channel trimmed and coerced.
struct CoreChannel {
    // Id 1250005 lies in the device-level range: coerceChannelName is not called and name stays
    // empty. Id 1250018 lies just outside it and gets the coerced name.
    CoreChannel(IviWrapperInterface& engine, ViConstString channel, ViAttr id)
        : deviceLevel(isDeviceLevelAttribute(id)) {
        if (!deviceLevel) name = coerceChannelName(engine, channel);
    }
    // Null means no channel at all, which is different from an empty name. Otherwise the pointer
    // refers to the string in this object and is valid only as long as the object lives, so
    // callers keep it in a local during the core call.
    const char* get() const noexcept { return deviceLevel ? nullptr : name.c_str(); }

    bool deviceLevel;
    std::string name;
};

}  // namespace

ViStatus readViBooleanCallback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViBoolean* value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        requireValuePointer(value);
        const CoreChannel coreChannel(engine, channel, id);
        // The core writes a bool, not a ViBoolean, so the result goes through a local. If the core
        // call throws, *value keeps its old content.
        bool result = false;
        session.core().getAttributeBoolean(coreChannel.get(), id, &result);
        *value = result ? VI_TRUE : VI_FALSE;
    });
}

ViStatus writeViBooleanCallback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViBoolean value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        const CoreChannel coreChannel(engine, channel, id);
        // Only VI_TRUE counts as true; any other value, even a nonzero one, is written as false.
        session.core().setAttributeBoolean(coreChannel.get(), id, value == VI_TRUE);
    });
}

ViStatus readViReal64Callback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViReal64* value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        requireValuePointer(value);
        const CoreChannel coreChannel(engine, channel, id);
        // The core fills the engine's variable directly, without a local or a conversion.
        session.core().getAttributeDouble(coreChannel.get(), id, value);
    });
}

ViStatus writeViReal64Callback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViReal64 value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        const CoreChannel coreChannel(engine, channel, id);
        session.core().setAttributeDouble(coreChannel.get(), id, value);
    });
}

// Same path as the real read: pointer check, channel, then the core writes straight into value.
ViStatus readViInt32Callback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViInt32* value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        requireValuePointer(value);
        const CoreChannel coreChannel(engine, channel, id);
        session.core().getAttributeInt32(coreChannel.get(), id, value);
    });
}

ViStatus writeViInt32Callback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViInt32 value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        const CoreChannel coreChannel(engine, channel, id);
        session.core().setAttributeInt32(coreChannel.get(), id, value);
    });
}

// The value pointer of the engine is ignored. The text is handed over through
// SetValInStringCallback instead, after one core call for the size and one for the content.
ViStatus readViStringCallback(ViSession vi, ViSession, ViConstString channel, ViAttr id, const ViConstString*) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        uint64_t needed = 0;
        {
            const CoreChannel coreChannel(engine, channel, id);
            // A null buffer of size 0 asks only for the length, which comes back in needed.
            session.core().getAttributeString(coreChannel.get(), id, nullptr, 0, &needed);
        }
        // With nothing to read, the engine is given no new value and the callback ends normally.
        if (needed == 0) return;
        std::vector<char> text(static_cast<std::size_t>(needed), '\0');
        const CoreChannel coreChannel(engine, channel, id);
        session.core().getAttributeString(coreChannel.get(), id, text.data(), needed, &needed);
        // The size is taken to include the terminator: with needed at 9, at most eight characters
        // remain. Setting the last byte ends the text even if the core filled the whole buffer.
        text.back() = '\0';
        engine.SetValInStringCallback(id, text.data(), 0);
    });
}

// Unlike the read, this needs a single core call, and value is passed on as received.
ViStatus writeViStringCallback(ViSession vi, ViSession, ViConstString channel, ViAttr id, ViConstString value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        const CoreChannel coreChannel(engine, channel, id);
        session.core().setAttributeString(coreChannel.get(), id, value);
    });
}

// Answered from the session's own state, with no call to the core here; channel and id play no
// part.
ViStatus readSimulateCallback(ViSession vi, ViSession, ViConstString, ViAttr, ViBoolean* value) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) {
        requireValuePointer(value);
        *value = session.simulating() ? VI_TRUE : VI_FALSE;
    });
}

ViStatus writeSimulateCallback(ViSession vi, ViSession, ViConstString, ViAttr, ViBoolean value) {
    // The change goes through the session, the same place the read callback asks. As with the
    // other booleans, only VI_TRUE switches it on.
    return runFramed(vi, [&](Session& session, IviWrapperInterface&) { session.setSimulation(value == VI_TRUE); });
}

ViStatus readDriverRevisionCallback(ViSession vi, ViSession, ViConstString, ViAttr id, const ViConstString*) {
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) {
        // The composed string is a temporary that lives until the end of this statement, so its
        // pointer is valid during the call and no longer.
        engine.SetValInStringCallback(id, composeDriverRevision().c_str(), 0);
    });
}

}  // namespace qoswitchzr9
