// The 14 attribute exports of the graphical environment: the same session attributes as the
// qozr9_*Attribute* exports, with string handles for names and texts and the error details in the
// caller's error handle.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dsc/absolute_time.h"
#include "gw_call_frame.h"
#include "gwdataconv/runtime_module.h"  // SetGWRTModule: checks that both declarations agree
#include "qozr9/qozr9_gw.h"
#include "qozr9/session.h"

// The C form of the absolute time is the library's own, field for field.
static_assert(sizeof(qozr9_AbsoluteTime) == sizeof(qotypes::AbsoluteTime));
// The size check above would still pass with the two eight-byte fields swapped, so the offsets are
// pinned too: fraction at 0, seconds at 8.
static_assert(offsetof(qozr9_AbsoluteTime, fraction) == offsetof(qotypes::AbsoluteTime, fraction));
static_assert(offsetof(qozr9_AbsoluteTime, seconds) == offsetof(qotypes::AbsoluteTime, seconds));
// The Boolean exports are defined with bool* and so read and write one byte; with a wider
// QOZR9_BOOL a getter would fill only part of the caller's variable.
static_assert(sizeof(QOZR9_BOOL) == 1);

namespace {

using qozr9::Session;
using qozr9::gw::channelText;
using qozr9::gw::required;

// T is deduced from the caller's pointer, so the value parameter's type alone picks the session's
// typed read. The pointer goes to the session as it is, and the session answers a null one with
// 0xBFFA0058.
template <typename T>
std::int32_t getAttribute(std::uint64_t sessionHandle, LStrHandle* channelName, std::uint32_t attributeId, T* value,
                          LStrHandle* errorJSON) noexcept {
    return qozr9::gw::callWithSession(sessionHandle, errorJSON, [&](Session& session) {
        // The conversion runs inside the operation, where a null or unconvertible handle becomes
        // an error code. Outside it, an exception would meet this function's noexcept and end the
        // process.
        const std::string channel = channelText(channelName);
        // The session writes the value only after the attribute was read.
        session.getAttribute(channel.c_str(), attributeId, value);
    });
}

// Counterpart of getAttribute for writes. From const T* the deduced T carries no const, so const
// uint32_t* selects the uint32_t write.
template <typename T>
std::int32_t setAttribute(std::uint64_t sessionHandle, LStrHandle* channelName, std::uint32_t attributeId,
                          const T* value, LStrHandle* errorJSON) noexcept {
    return qozr9::gw::callWithSession(sessionHandle, errorJSON, [&](Session& session) {
        const std::string channel = channelText(channelName);
        // The value is dereferenced before the session is asked to write, so a null pointer
        // changes nothing. The channel was converted earlier, so when both pointers are null the
        // error names channelName.
        session.setAttribute<T>(channel.c_str(), attributeId, required(value, "value"));
    });
}

}  // namespace

extern "C" {

QOZR9_EXPORT int32_t qozr9_GW_getAttributeUInt64(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, uint64_t* value, LStrHandle* errorJSON) {
    return getAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_setAttributeUInt64(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, const uint64_t* value, LStrHandle* errorJSON) {
    return setAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

// The width is part of the request: the session refuses an attribute of another type with
// 0xBFFA0015 and does not convert, even between int32 and uint32.
QOZR9_EXPORT int32_t qozr9_GW_getAttributeUInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, uint32_t* value, LStrHandle* errorJSON) {
    return getAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_setAttributeUInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, const uint32_t* value, LStrHandle* errorJSON) {
    return setAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_getAttributeInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                uint32_t attributeId, int32_t* value, LStrHandle* errorJSON) {
    return getAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_setAttributeInt32(uint64_t sessionHandle, LStrHandle* channelName,
                                                uint32_t attributeId, const int32_t* value, LStrHandle* errorJSON) {
    return setAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_getAttributeDouble(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, double* value, LStrHandle* errorJSON) {
    return getAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_setAttributeDouble(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, const double* value, LStrHandle* errorJSON) {
    return setAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

// Written out instead of using the template, because the session delivers a std::string that must
// still become a run-time handle.
QOZR9_EXPORT int32_t qozr9_GW_getAttributeString(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, LStrHandle* value, LStrHandle* errorJSON) {
    return qozr9::gw::callWithSession(sessionHandle, errorJSON, [&](Session& session) {
        const std::string channel = channelText(channelName);
        // Only the pointer to the handle must be non-null. The handle it points to may be null,
        // which is how a caller without a string yet starts.
        LStrHandle& out = required(value, "value");
        std::string text;
        // The text lands in a local first, so a failed read leaves the caller's handle as it was.
        session.getAttribute(channel.c_str(), attributeId, text);
        // Kept as the last step because it replaces the caller's handle: by now the session has
        // delivered the whole text.
        gwdataconv::fromStdString(text, out);
    });
}

// The value comes as LStrHandle*, not const, to match the other handle parameters, but the handle
// is only read and stays the caller's.
QOZR9_EXPORT int32_t qozr9_GW_setAttributeString(uint64_t sessionHandle, LStrHandle* channelName,
                                                 uint32_t attributeId, LStrHandle* value, LStrHandle* errorJSON) {
    return qozr9::gw::callWithSession(sessionHandle, errorJSON, [&](Session& session) {
        const std::string channel = channelText(channelName);
        std::string text;
        // The text must be converted before the session sees it, so a null pointer or a failed
        // conversion ends the call with the attribute unchanged.
        gwdataconv::toStdString(required(value, "value"), text);
        session.setAttribute<std::string>(channel.c_str(), attributeId, std::move(text));
    });
}

QOZR9_EXPORT int32_t qozr9_GW_getAttributeBoolean(uint64_t sessionHandle, LStrHandle* channelName,
                                                  uint32_t attributeId, bool* value, LStrHandle* errorJSON) {
    return getAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

QOZR9_EXPORT int32_t qozr9_GW_setAttributeBoolean(uint64_t sessionHandle, LStrHandle* channelName,
                                                  uint32_t attributeId, const bool* value, LStrHandle* errorJSON) {
    return setAttribute(sessionHandle, channelName, attributeId, value, errorJSON);
}

// qozr9_AbsoluteTime and the session's own time type share a layout but are different C++ types,
// so the template cannot deduce the session's type from this pointer; a local of that type stands
// between them.
QOZR9_EXPORT int32_t qozr9_GW_getAttributeTime(uint64_t sessionHandle, LStrHandle* channelName,
                                               uint32_t attributeId, qozr9_AbsoluteTime* value,
                                               LStrHandle* errorJSON) {
    return qozr9::gw::callWithSession(sessionHandle, errorJSON, [&](Session& session) {
        const std::string channel = channelText(channelName);
        // Checked before the read, since the session only ever sees the address of the local and
        // could not notice a null value pointer itself.
        qozr9_AbsoluteTime& out = required(value, "value");
        qotypes::AbsoluteTime time;
        session.getAttribute(channel.c_str(), attributeId, &time);
        // Reached only when the read did not throw, so on failure both fields keep the caller's
        // values. The fraction counts units of 2^-64 s: 2^63 is half a second.
        out.fraction = time.fraction;
        out.seconds = time.seconds;
    });
}

// Mirror of the time getter: the caller's two fields are copied into the library's type before the
// session is called.
QOZR9_EXPORT int32_t qozr9_GW_setAttributeTime(uint64_t sessionHandle, LStrHandle* channelName,
                                               uint32_t attributeId, const qozr9_AbsoluteTime* value,
                                               LStrHandle* errorJSON) {
    return qozr9::gw::callWithSession(sessionHandle, errorJSON, [&](Session& session) {
        const std::string channel = channelText(channelName);
        const qozr9_AbsoluteTime& in = required(value, "value");
        qotypes::AbsoluteTime time;
        time.fraction = in.fraction;
        time.seconds = in.seconds;
        // The template argument is the library's time type, the one the session knows; the C
        // struct serves only at the export boundary.
        session.setAttribute<qotypes::AbsoluteTime>(channel.c_str(), attributeId, time);
    });
}

}  // extern "C"
