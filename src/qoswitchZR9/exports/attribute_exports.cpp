// The attribute exports: Get and Set address a device-level attribute (1250004 to 1250017) given
// without a channel on the session's first channel; Check passes the caller's channel as it is.
#include "qoSwitchZR9.h"
#include "qoswitchzr9/export_frame.h"
#include "qoswitchzr9/switch_attributes.h"

using hxivi::IviWrapperInterface;
using qoswitchzr9::runFramed;
using qoswitchzr9::Session;

namespace {

// Option flags of the exports' engine calls: a user call.
constexpr ViInt32 kUserCall = 1;

// Id 1250006 with a null or empty channel gets the session's first channel; with a channel given,
// or with id 1250018, the argument is returned unchanged. The name serves only the engine's call:
// the switch callbacks drop the channel again for these ids and pass null to the core. The result
// is a borrowed pointer, so firstChannelName() must refer to a string that the session keeps.
ViConstString substituteChannel(const Session& session, ViConstString channelName, ViAttr attributeId) {
    if (qoswitchzr9::isDeviceLevelAttribute(attributeId) && (channelName == nullptr || channelName[0] == '\0')) {
        return session.firstChannelName().c_str();
    }
    return channelName;
}

// Common path of the Get exports. The channel is chosen inside the frame because that needs the
// session, and what get returns becomes the result of the framed call, so each caller must return
// a status.
template <typename Get>
ViStatus getAttribute(ViSession vi, ViConstString channelName, ViAttr attributeId, Get get) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        return get(engine, substituteChannel(session, channelName, attributeId));
    });
}

// Same channel choice as for Get, but set returns nothing: a failure has to leave it as an
// exception for the frame to report.
template <typename Set>
ViStatus setAttribute(ViSession vi, ViConstString channelName, ViAttr attributeId, Set set) {
    return runFramed(vi, [&](Session& session, IviWrapperInterface& engine) {
        set(engine, substituteChannel(session, channelName, attributeId));
    });
}

// Takes no attribute id, since the channel is not replaced and the session is not used. The
// caller's lambda holds the id itself.
template <typename Check>
ViStatus checkAttribute(ViSession vi, ViConstString channelName, Check check) {
    return runFramed(vi, [&](Session&, IviWrapperInterface& engine) { check(engine, channelName); });
}

}  // namespace

extern "C" {

// Of the plug-in's integer attributes only the wire mode (1250017) lies in the device-level range.
// For the row, column and relay counts an empty channel stays empty.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViInt32(ViSession vi, ViConstString channelName,
                                                            ViAttr attributeId, ViInt32* value) {
    return getAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.GetAttributeViInt32(channel, attributeId, kUserCall, value, 0);
        // Reached only when the engine call has not thrown, so 0 stands for success.
        return ViStatus{0};
    });
}

// Among the plug-in's real attributes only the temperature (1150019) is outside the device-level
// range; all the others can be read without naming a channel.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViReal64(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViReal64* value) {
    return getAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.GetAttributeViReal64(channel, attributeId, kUserCall, value, 0);
        return ViStatus{0};
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViString(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViInt32 bufferSize, ViChar value[]) {
    return getAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        // The only getter that returns the engine's own status instead of a fixed 0, so a nonzero
        // answer to this bufferSize reaches the caller. Replacing it with 0 would lose that
        // answer.
        return e.GetAttributeViString(channel, attributeId, kUserCall, bufferSize, value, 0);
    });
}

// The 23 switch attributes are booleans, reals, integers and a string, so this call serves session
// attributes registered elsewhere.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViSession(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViSession* value) {
    return getAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.GetAttributeViSession(channel, attributeId, kUserCall, value, 0);
        return ViStatus{0};
    });
}

// None of the plug-in's boolean ids lies in the device-level range, so for them the caller's
// channel goes to the engine as given. The simulate attribute (1050005) is also outside it, and
// its read callback ignores the channel.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_GetAttributeViBoolean(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViBoolean* value) {
    return getAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.GetAttributeViBoolean(channel, attributeId, kUserCall, value, 0);
        return ViStatus{0};
    });
}

// The channel rule is that of the Get export, so a value set with an empty channel is addressed to
// the same channel when it is read back with an empty one.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViInt32(ViSession vi, ViConstString channelName,
                                                            ViAttr attributeId, ViInt32 value) {
    return setAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.SetAttributeViInt32(channel, attributeId, kUserCall, value, 0);
    });
}

// For example, id 1250004 with a null channel is set on the session's first channel, while id
// 1150019 goes to the engine with the null.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViReal64(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViReal64 value) {
    return setAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.SetAttributeViReal64(channel, attributeId, kUserCall, value, 0);
    });
}

// The serial number (1150015), the only string among the switch attributes, is outside the
// device-level range, so its channel is not replaced.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViString(ViSession vi, ViConstString channelName,
                                                             ViAttr attributeId, ViConstString value) {
    return setAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.SetAttributeViString(channel, attributeId, kUserCall, value, 0);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViSession(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViSession value) {
    return setAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.SetAttributeViSession(channel, attributeId, kUserCall, value, 0);
    });
}

// The value is handed on without being turned into VI_TRUE or VI_FALSE here; the write callbacks
// later treat anything but VI_TRUE as false.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SetAttributeViBoolean(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViBoolean value) {
    return setAttribute(vi, channelName, attributeId, [&](IviWrapperInterface& e, ViConstString channel) {
        e.SetAttributeViBoolean(channel, attributeId, kUserCall, value, 0);
    });
}

// With id 1250017 and an empty channel the engine sees the empty channel here, whereas the Set
// export would name the first one. The two calls can therefore address different channels for the
// same arguments.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViInt32(ViSession vi, ViConstString channelName,
                                                              ViAttr attributeId, ViInt32 value) {
    return checkAttribute(vi, channelName, [&](IviWrapperInterface& e, ViConstString channel) {
        e.CheckAttributeViInt32(channel, attributeId, kUserCall, value, 0);
    });
}

// The result is only a status: nothing is handed back through a pointer, and a refusal has to
// arrive as an exception from the engine call.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViReal64(ViSession vi, ViConstString channelName,
                                                               ViAttr attributeId, ViReal64 value) {
    return checkAttribute(vi, channelName, [&](IviWrapperInterface& e, ViConstString channel) {
        e.CheckAttributeViReal64(channel, attributeId, kUserCall, value, 0);
    });
}

// The string is passed on as the caller's own pointer; no copy is made at this level.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViString(ViSession vi, ViConstString channelName,
                                                               ViAttr attributeId, ViConstString value) {
    return checkAttribute(vi, channelName, [&](IviWrapperInterface& e, ViConstString channel) {
        e.CheckAttributeViString(channel, attributeId, kUserCall, value, 0);
    });
}

QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViSession(ViSession vi, ViConstString channelName,
                                                                ViAttr attributeId, ViSession value) {
    return checkAttribute(vi, channelName, [&](IviWrapperInterface& e, ViConstString channel) {
        e.CheckAttributeViSession(channel, attributeId, kUserCall, value, 0);
    });
}

// As in the other Check exports, even a device-level id leaves the channel untouched.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_CheckAttributeViBoolean(ViSession vi, ViConstString channelName,
                                                                ViAttr attributeId, ViBoolean value) {
    return checkAttribute(vi, channelName, [&](IviWrapperInterface& e, ViConstString channel) {
        e.CheckAttributeViBoolean(channel, attributeId, kUserCall, value, 0);
    });
}

}  // extern "C"
