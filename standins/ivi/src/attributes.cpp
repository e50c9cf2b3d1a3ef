// Typed attributes: add, set, check, get, delete, callbacks, invalidation, flags and names.
#include <cstring>

#include "engine.h"

namespace ivistandin {

namespace {

// Ties a value type to its type code and callback signatures. The general template has no body, so
// using an unlisted type fails to compile. The code is also what makes the callback casts valid:
// an attribute is used as T only after its stored type has matched this code.
template <typename T>
struct TypeInfo;
template <>
struct TypeInfo<ViInt32> {
    static constexpr ViInt32 code = IVI_VAL_INT32;
    using Read = ReadAttrViInt32_CallbackPtr;
    using Write = WriteAttrViInt32_CallbackPtr;
};
template <>
struct TypeInfo<ViReal64> {
    static constexpr ViInt32 code = IVI_VAL_REAL64;
    using Read = ReadAttrViReal64_CallbackPtr;
    using Write = WriteAttrViReal64_CallbackPtr;
};
// Strings are held as std::string, while their callbacks exchange C string pointers; callWrite and
// callRead convert between the two.
template <>
struct TypeInfo<std::string> {
    static constexpr ViInt32 code = IVI_VAL_STRING;
    using Read = ReadAttrViString_CallbackPtr;
    using Write = WriteAttrViString_CallbackPtr;
};
template <>
struct TypeInfo<ViBoolean> {
    static constexpr ViInt32 code = IVI_VAL_BOOLEAN;
    using Read = ReadAttrViBoolean_CallbackPtr;
    using Write = WriteAttrViBoolean_CallbackPtr;
};
template <>
struct TypeInfo<ViSession> {
    static constexpr ViInt32 code = IVI_VAL_SESSION;
    using Read = ReadAttrViSession_CallbackPtr;
    using Write = WriteAttrViSession_CallbackPtr;
};
template <>
struct TypeInfo<ViAddr> {
    static constexpr ViInt32 code = IVI_VAL_ADDR;
    using Read = ReadAttrViAddr_CallbackPtr;
    using Write = WriteAttrViAddr_CallbackPtr;
};

// The values of these attributes live in an ErrorInfo, not in the attribute's cache, so getValue
// must pick them out before it looks there.
bool isErrorAttribute(ViAttr id) {
    return id == IVI_ATTR_PRIMARY_ERROR || id == IVI_ATTR_SECONDARY_ERROR || id == IVI_ATTR_ERROR_ELABORATION;
}

// Meaningful only for an id that isErrorAttribute accepts; any other id would be reported as an
// integer.
ViInt32 errorAttributeType(ViAttr id) { return id == IVI_ATTR_ERROR_ELABORATION ? IVI_VAL_STRING : IVI_VAL_INT32; }

// The error information read through its attributes, without clearing it.
template <typename T>
void readErrorAttribute(const ErrorInfo& info, ViAttr id, T& out) {
    // The branch is chosen at compile time because text cannot be assigned to an integer output or
    // the reverse. For other types out is left as it was.
    if constexpr (std::is_same_v<T, std::string>) {
        out = info.elaboration;
    } else if constexpr (std::is_same_v<T, ViInt32>) {
        out = id == IVI_ATTR_PRIMARY_ERROR ? info.primary : info.secondary;
    }
}

// What prepare hands to setValue and getValue. The pointer leads into the session's attribute map
// and dangles once the attribute is deleted, so both look the attribute up again after running a
// callback. The channel is the cache key as well as the name passed to callbacks.
struct Access {
    Attribute* attribute = nullptr;
    std::string channel;  // the driver channel name, "" for an attribute that is not multi-channel
};

// The common gate for setting, checking, getting and invalidating. It tests existence, type, user
// permission and channel in that order, so an attribute of the wrong type reports that even when
// the channel is bad too. Access is complete only when VI_SUCCESS is returned.
ViStatus prepare(Session& session, ViConstString channelName, ViAttr id, ViInt32 optionFlags, ViInt32 type,
                 bool writing, Access& access) {
    const auto it = session.attributes.find(id);
    if (it == session.attributes.end()) return IVI_STANDIN_ATTRIBUTE_NOT_FOUND;
    Attribute& attribute = it->second;
    if (attribute.type != type) return IVI_STANDIN_WRONG_TYPE;
    // The permission flags bind only calls marked as coming directly from the user; without that
    // option the same attribute can be read and written freely.
    if ((optionFlags & IVI_VAL_DIRECT_USER_CALL) != 0) {
        if (writing && (attribute.flags & IVI_VAL_NOT_USER_WRITABLE) != 0) return IVI_STANDIN_NOT_USER_WRITABLE;
        if (!writing && (attribute.flags & IVI_VAL_NOT_USER_READABLE) != 0) return IVI_STANDIN_NOT_USER_READABLE;
    }
    access.attribute = &attribute;
    access.channel.clear();
    // For other attributes a channel name passed by the caller is ignored, and the single value is
    // kept under the empty key.
    if ((attribute.flags & IVI_VAL_MULTI_CHANNEL) != 0) {
        if (channelName == nullptr || *channelName == 0) return IVI_STANDIN_CHANNEL_NAME_REQUIRED;
        const char* driverName = nullptr;
        // Caching under the driver's name lets different caller names that map to the same channel
        // share one value.
        if (const ViStatus status = coerceChannel(session, channelName, &driverName); status != VI_SUCCESS) return status;
        access.channel = driverName;
    }
    return VI_SUCCESS;
}

// While simulating, callbacks are skipped unless the attribute asks for them, and values then come
// from the cache or the default.
bool callbacksApply(const Session& session, const Attribute& attribute) {
    return !session.simulating() || (attribute.flags & IVI_VAL_USE_CALLBACKS_FOR_SIMULATION) != 0;
}

// Casts the stored callback back to its real signature before the call, since calling through
// another function type is undefined. T must therefore match the attribute's type. A string is
// passed as a pointer that the callback may rely on only during the call.
template <typename T>
ViStatus callWrite(Callback callback, ViSession vi, const std::string& channel, ViAttr id, const T& value) {
    const auto write = reinterpret_cast<typename TypeInfo<T>::Write>(callback);
    if constexpr (std::is_same_v<T, std::string>) {
        return write(vi, 0, channel.c_str(), id, value.c_str());
    } else {
        return write(vi, 0, channel.c_str(), id, value);
    }
}

template <typename T>
ViStatus callRead(Callback callback, Session& session, ViSession vi, const std::string& channel, ViAttr id, T& value) {
    const auto read = reinterpret_cast<typename TypeInfo<T>::Read>(callback);
    if constexpr (std::is_same_v<T, std::string>) {
        // The callback answers through Ivi_SetValInStringCallback; a read nested in it keeps its own.
        const bool outerSet = session.pendingStringSet;
        const ViAttr outerAttribute = session.pendingStringAttribute;
        std::string outerText = std::move(session.pendingString);
        session.pendingStringSet = false;
        ViConstString answer = nullptr;
        // The callback can answer through this pointer or by calling Ivi_SetValInStringCallback.
        const ViStatus status = read(vi, 0, channel.c_str(), id, &answer);
        // Text set through the function wins over the pointer, but only if it was set for the
        // attribute being read; text set for another id is ignored.
        if (session.pendingStringSet && session.pendingStringAttribute == id) {
            value = session.pendingString;
        } else {
            // Copied at once, because the callback still owns the text behind the pointer. A null
            // answer becomes empty text.
            value = answer == nullptr ? "" : answer;
        }
        // Restored on failure as well, so an outer string read still finds the answer it had
        // before this nested one.
        session.pendingStringSet = outerSet;
        session.pendingStringAttribute = outerAttribute;
        session.pendingString = std::move(outerText);
        return status;
    } else {
        return read(vi, 0, channel.c_str(), id, &value);
    }
}

// Carries both the set and the check functions. A set passes prepare, then the write callback if
// one applies, and reaches the cache only when neither has failed, so the cache never holds a
// value that the callback rejected.
template <typename T>
ViStatus setValue(ViSession vi, ViConstString channelName, ViAttr id, ViInt32 optionFlags, T value, bool checkOnly) {
    return withSession(vi, [&](Session& session) {
        Access access;
        if (const ViStatus status = prepare(session, channelName, id, optionFlags, TypeInfo<T>::code, true, access);
            status != VI_SUCCESS) {
            return status;
        }
        // A check shares all the preparation of a set and stops before the callback and the cache.
        if (checkOnly) return VI_SUCCESS;
        ViStatus status = VI_SUCCESS;
        bool written = false;
        // With no callback, or one skipped in simulation, the value goes straight into the cache
        // and the set succeeds.
        if (access.attribute->write != nullptr && callbacksApply(session, *access.attribute)) {
            status = callWrite<T>(access.attribute->write, vi, access.channel, id, value);
            // Only negative statuses are errors. A positive one is a warning: the value is still
            // handled below and the warning is returned.
            if (status < 0) return status;  // the cache stays as it was
            written = true;
        }
        // The callback may have deleted the attribute.
        const auto it = session.attributes.find(id);
        if (it == session.attributes.end()) return status;
        // Only the instrument knows what it made of the value: the next read asks it.
        if (written && (it->second.flags & IVI_VAL_COERCEABLE_ONLY_BY_INSTR) != 0) {
            // Drops the value of this channel only; the other channels keep theirs.
            it->second.cache.erase(access.channel);
        } else {
            // Also reached with the coerceable flag when no callback ran: no instrument has seen
            // the value, so the cache must keep it for the next read.
            it->second.cache[access.channel] = std::move(value);
        }
        return status;
    });
}

// Tries the sources in a fixed order: error information, the cache, the read callback, then the
// cached or default value. The output is written only on success, so after an error the caller's
// variable is unchanged.
template <typename T>
ViStatus getValue(ViSession vi, ViConstString channelName, ViAttr id, ViInt32 optionFlags, T& out) {
    // With no session there is no attribute table, so the calling thread's error information
    // answers and the type has to be checked here, not in prepare.
    if (vi == 0 && isErrorAttribute(id)) {
        if (errorAttributeType(id) != TypeInfo<T>::code) return IVI_STANDIN_WRONG_TYPE;
        readErrorAttribute(threadErrorInfo(), id, out);
        return VI_SUCCESS;
    }
    return withSession(vi, [&](Session& session) {
        Access access;
        if (const ViStatus status = prepare(session, channelName, id, optionFlags, TypeInfo<T>::code, false, access);
            status != VI_SUCCESS) {
            return status;
        }
        // Comes after prepare, so the attribute must exist in the session and its permission flags
        // count. The cache is passed over because the current value lives in the session's error
        // information.
        if (isErrorAttribute(id)) {
            readErrorAttribute(session.error, id, out);
            return VI_SUCCESS;
        }
        Attribute& attribute = *access.attribute;
        const bool neverCached = (attribute.flags & IVI_VAL_NEVER_CACHE) != 0;
        const auto cached = attribute.cache.find(access.channel);
        // The never-cache flag only prevents this early return; a stored value can still be used
        // at the end if no callback runs.
        if (!neverCached && cached != attribute.cache.end()) {
            // The type matches because prepare compared T with the attribute's type and values are
            // stored under that same check.
            out = std::get<T>(cached->second);
            return VI_SUCCESS;
        }
        if (attribute.read != nullptr && callbacksApply(session, attribute)) {
            T value{};
            const ViStatus status = callRead<T>(attribute.read, session, vi, access.channel, id, value);
            if (status < 0) return status;
            // The attribute may be gone after the callback, and the earlier reference and iterator
            // with it. The value just read is still returned.
            const auto it = session.attributes.find(id);
            // Stored even for a never-cache attribute, where it serves as the last known value
            // when the callback does not apply.
            if (it != session.attributes.end()) it->second.cache[access.channel] = value;
            out = std::move(value);
            return status;
        }
        // The iterator found earlier is still valid here, since no callback has run on this path.
        out = std::get<T>(cached != attribute.cache.end() ? cached->second : attribute.defaultValue);
        return VI_SUCCESS;
    });
}

// The default is kept apart from the cache. An attribute added with 5 and no read callback returns
// 5 until it is set, while one with a callback asks it on the first read outside simulation. A
// duplicate id is refused and the existing attribute stays as it was.
template <typename T>
ViStatus addAttribute(ViSession vi, ViAttr id, ViConstString name, T defaultValue, ViInt32 flags, Callback read,
                      Callback write) {
    return withSession(vi, [&](Session& session) {
        if (session.attributes.count(id) != 0) return IVI_STANDIN_ATTRIBUTE_EXISTS;
        Attribute attribute;
        attribute.id = id;
        attribute.type = TypeInfo<T>::code;
        attribute.name = name == nullptr ? "" : name;
        attribute.flags = flags;
        attribute.defaultValue = std::move(defaultValue);
        attribute.read = read;
        attribute.write = write;
        session.attributes.emplace(id, std::move(attribute));
        return VI_SUCCESS;
    });
}

// Null removes the callback, since null is what the readers and writers test for. Cached values
// are kept, so a new read callback is normally not asked until the value is invalidated. The type
// must match, or the stored pointer would later be cast to the wrong signature.
template <typename T>
ViStatus setCallback(ViSession vi, ViAttr id, Callback callback, bool reading) {
    return withSession(vi, [&](Session& session) {
        const auto it = session.attributes.find(id);
        if (it == session.attributes.end()) return IVI_STANDIN_ATTRIBUTE_NOT_FOUND;
        if (it->second.type != TypeInfo<T>::code) return IVI_STANDIN_WRONG_TYPE;
        (reading ? it->second.read : it->second.write) = callback;
        return VI_SUCCESS;
    });
}

// Gives callbacks of every signature one storage type. A function pointer may be cast to another
// function type and back unchanged, but must not be called in between; null stays null.
template <typename F>
Callback erase(F callback) {
    return reinterpret_cast<Callback>(callback);
}

// For operations on the attribute itself, whatever its type. Neither type nor user permission is
// checked here, so a body that depends on the type has to check it. The status the body returns is
// passed on.
template <typename Body>
ViStatus withAttribute(ViSession vi, ViAttr id, Body body) {
    return withSession(vi, [&](Session& session) {
        const auto it = session.attributes.find(id);
        if (it == session.attributes.end()) return IVI_STANDIN_ATTRIBUTE_NOT_FOUND;
        return body(session, it->second);
    });
}

}  // namespace

}  // namespace ivistandin

using namespace ivistandin;

extern "C" {

// The typed functions below only fix T and erase the callback signatures. The rules for
// duplicates, defaults and flags are in addAttribute, so a change there reaches every type.
ViStatus Ivi_AddAttributeViInt32(ViSession vi, ViAttr id, ViConstString name, ViInt32 value, ViInt32 flags,
                                 ReadAttrViInt32_CallbackPtr read, WriteAttrViInt32_CallbackPtr write, ViAddr) {
    return addAttribute<ViInt32>(vi, id, name, value, flags, erase(read), erase(write));
}
ViStatus Ivi_AddAttributeViReal64(ViSession vi, ViAttr id, ViConstString name, ViReal64 value, ViInt32 flags,
                                  ReadAttrViReal64_CallbackPtr read, WriteAttrViReal64_CallbackPtr write, ViAddr,
                                  ViInt32) {
    return addAttribute<ViReal64>(vi, id, name, value, flags, erase(read), erase(write));
}
ViStatus Ivi_AddAttributeViString(ViSession vi, ViAttr id, ViConstString name, ViConstString value, ViInt32 flags,
                                  ReadAttrViString_CallbackPtr read, WriteAttrViString_CallbackPtr write) {
    // A null default is stored as empty text, whereas setting or checking a string refuses null.
    return addAttribute<std::string>(vi, id, name, value == nullptr ? "" : value, flags, erase(read), erase(write));
}
ViStatus Ivi_AddAttributeViBoolean(ViSession vi, ViAttr id, ViConstString name, ViBoolean value, ViInt32 flags,
                                   ReadAttrViBoolean_CallbackPtr read, WriteAttrViBoolean_CallbackPtr write) {
    return addAttribute<ViBoolean>(vi, id, name, value, flags, erase(read), erase(write));
}
ViStatus Ivi_AddAttributeViSession(ViSession vi, ViAttr id, ViConstString name, ViSession value, ViInt32 flags,
                                   ReadAttrViSession_CallbackPtr read, WriteAttrViSession_CallbackPtr write) {
    return addAttribute<ViSession>(vi, id, name, value, flags, erase(read), erase(write));
}
ViStatus Ivi_AddAttributeViAddr(ViSession vi, ViAttr id, ViConstString name, ViAddr value, ViInt32 flags,
                                ReadAttrViAddr_CallbackPtr read, WriteAttrViAddr_CallbackPtr write) {
    return addAttribute<ViAddr>(vi, id, name, value, flags, erase(read), erase(write));
}

// Takes the cached values and callbacks with it. A callback may delete the very attribute it is
// serving, which is why setValue and getValue search again after the call.
ViStatus Ivi_DeleteAttribute(ViSession vi, ViAttr id) {
    return withAttribute(vi, id, [&](Session& session, Attribute&) {
        session.attributes.erase(id);
        return VI_SUCCESS;
    });
}

// The final argument false makes these real sets; the check functions below pass true to the same
// code.
ViStatus Ivi_SetAttributeViInt32(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViInt32 value) {
    return setValue<ViInt32>(vi, channel, id, options, value, false);
}
ViStatus Ivi_SetAttributeViReal64(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViReal64 value) {
    return setValue<ViReal64>(vi, channel, id, options, value, false);
}
ViStatus Ivi_SetAttributeViString(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options,
                                  ViConstString value) {
    // Tested before the conversion to std::string, which is undefined for null. It also comes
    // before the session is looked at, so null is reported even for a bad session.
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return setValue<std::string>(vi, channel, id, options, value, false);
}
ViStatus Ivi_SetAttributeViBoolean(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViBoolean value) {
    return setValue<ViBoolean>(vi, channel, id, options, value, false);
}
ViStatus Ivi_SetAttributeViSession(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViSession value) {
    return setValue<ViSession>(vi, channel, id, options, value, false);
}
ViStatus Ivi_SetAttributeViAddr(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViAddr value) {
    return setValue<ViAddr>(vi, channel, id, options, value, false);
}

// These run the tests a set would run on the attribute, permission and channel, and leave the
// cache and the instrument alone.
ViStatus Ivi_CheckAttributeViInt32(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViInt32 value) {
    return setValue<ViInt32>(vi, channel, id, options, value, true);
}
ViStatus Ivi_CheckAttributeViReal64(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViReal64 value) {
    return setValue<ViReal64>(vi, channel, id, options, value, true);
}
ViStatus Ivi_CheckAttributeViString(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options,
                                    ViConstString value) {
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return setValue<std::string>(vi, channel, id, options, value, true);
}
ViStatus Ivi_CheckAttributeViBoolean(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options,
                                     ViBoolean value) {
    return setValue<ViBoolean>(vi, channel, id, options, value, true);
}
ViStatus Ivi_CheckAttributeViSession(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options,
                                     ViSession value) {
    return setValue<ViSession>(vi, channel, id, options, value, true);
}
ViStatus Ivi_CheckAttributeViAddr(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViAddr value) {
    return setValue<ViAddr>(vi, channel, id, options, value, true);
}

ViStatus Ivi_GetAttributeViInt32(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViInt32* value) {
    // The value is passed on by reference, so null must be refused before it is dereferenced.
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return getValue<ViInt32>(vi, channel, id, options, *value);
}
ViStatus Ivi_GetAttributeViReal64(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViReal64* value) {
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return getValue<ViReal64>(vi, channel, id, options, *value);
}
// Reads the whole text into a local string first, so a failed read leaves the buffer untouched.
// copyWithSizeProtocol then applies the buffer size, and its result becomes the status.
ViStatus Ivi_GetAttributeViString(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViInt32 size,
                                  ViChar* buffer) {
    std::string text;
    const ViStatus status = getValue<std::string>(vi, channel, id, options, text);
    if (status < 0) return status;
    return copyWithSizeProtocol(text, size, buffer);
}
ViStatus Ivi_GetAttributeViBoolean(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options,
                                   ViBoolean* value) {
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return getValue<ViBoolean>(vi, channel, id, options, *value);
}
ViStatus Ivi_GetAttributeViSession(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options,
                                   ViSession* value) {
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return getValue<ViSession>(vi, channel, id, options, *value);
}
ViStatus Ivi_GetAttributeViAddr(ViSession vi, ViConstString channel, ViAttr id, ViInt32 options, ViAddr* value) {
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return getValue<ViAddr>(vi, channel, id, options, *value);
}

// The final argument selects the slot: true for the read callback here, false for the write
// callback in the second group.
ViStatus Ivi_SetAttrReadCallbackViInt32(ViSession vi, ViAttr id, ReadAttrViInt32_CallbackPtr callback) {
    return setCallback<ViInt32>(vi, id, erase(callback), true);
}
ViStatus Ivi_SetAttrReadCallbackViReal64(ViSession vi, ViAttr id, ReadAttrViReal64_CallbackPtr callback) {
    return setCallback<ViReal64>(vi, id, erase(callback), true);
}
ViStatus Ivi_SetAttrReadCallbackViString(ViSession vi, ViAttr id, ReadAttrViString_CallbackPtr callback) {
    return setCallback<std::string>(vi, id, erase(callback), true);
}
ViStatus Ivi_SetAttrReadCallbackViBoolean(ViSession vi, ViAttr id, ReadAttrViBoolean_CallbackPtr callback) {
    return setCallback<ViBoolean>(vi, id, erase(callback), true);
}
ViStatus Ivi_SetAttrReadCallbackViSession(ViSession vi, ViAttr id, ReadAttrViSession_CallbackPtr callback) {
    return setCallback<ViSession>(vi, id, erase(callback), true);
}
ViStatus Ivi_SetAttrReadCallbackViAddr(ViSession vi, ViAttr id, ReadAttrViAddr_CallbackPtr callback) {
    return setCallback<ViAddr>(vi, id, erase(callback), true);
}
ViStatus Ivi_SetAttrWriteCallbackViInt32(ViSession vi, ViAttr id, WriteAttrViInt32_CallbackPtr callback) {
    return setCallback<ViInt32>(vi, id, erase(callback), false);
}
ViStatus Ivi_SetAttrWriteCallbackViReal64(ViSession vi, ViAttr id, WriteAttrViReal64_CallbackPtr callback) {
    return setCallback<ViReal64>(vi, id, erase(callback), false);
}
ViStatus Ivi_SetAttrWriteCallbackViString(ViSession vi, ViAttr id, WriteAttrViString_CallbackPtr callback) {
    return setCallback<std::string>(vi, id, erase(callback), false);
}
ViStatus Ivi_SetAttrWriteCallbackViBoolean(ViSession vi, ViAttr id, WriteAttrViBoolean_CallbackPtr callback) {
    return setCallback<ViBoolean>(vi, id, erase(callback), false);
}
ViStatus Ivi_SetAttrWriteCallbackViSession(ViSession vi, ViAttr id, WriteAttrViSession_CallbackPtr callback) {
    return setCallback<ViSession>(vi, id, erase(callback), false);
}
ViStatus Ivi_SetAttrWriteCallbackViAddr(ViSession vi, ViAttr id, WriteAttrViAddr_CallbackPtr callback) {
    return setCallback<ViAddr>(vi, id, erase(callback), false);
}

// Meant to be called from inside a string read callback. The text is copied into the session,
// where callRead picks it up once the callback returns, so the caller's buffer need not outlive
// this call. A second call replaces the first answer.
ViStatus Ivi_SetValInStringCallback(ViSession vi, ViAttr id, ViConstString value) {
    if (value == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withAttribute(vi, id, [&](Session& session, Attribute& attribute) {
        if (attribute.type != IVI_VAL_STRING) return IVI_STANDIN_WRONG_TYPE;
        session.pendingStringSet = true;
        session.pendingStringAttribute = id;
        session.pendingString = value;
        return VI_SUCCESS;
    });
}

ViStatus Ivi_InvalidateAttribute(ViSession vi, ViConstString channel, ViAttr id) {
    return withAttribute(vi, id, [&](Session& session, Attribute& attribute) {
        Access access;
        // Used here to resolve the channel. Passing the attribute's own type makes the type test
        // succeed, and options of 0 keep the user permission flags out of it.
        if (const ViStatus status = prepare(session, channel, id, 0, attribute.type, true, access); status != VI_SUCCESS) {
            return status;
        }
        // Drops the value of one channel, so the next read calls the callback. In simulation,
        // where the callback may be skipped, the next read gives the default instead.
        if (attribute.read != nullptr) attribute.cache.erase(access.channel);
        return VI_SUCCESS;
    });
}

// The inherent attributes (simulation, driver setup ...) keep their values, and so does an attribute
// without a read callback: the engine holds its only copy (a driver's private pointer, for one).
ViStatus Ivi_InvalidateAllAttributes(ViSession vi) {
    return withSession(vi, [](Session& session) {
        for (auto& [id, attribute] : session.attributes) {
            // Clearing the whole cache drops the values of every channel, unlike the
            // single-attribute call above.
            if (!attribute.inherent && attribute.read != nullptr) attribute.cache.clear();
        }
        return VI_SUCCESS;
    });
}

// The name is copied out first and fitted to the buffer afterwards, so an unknown attribute leaves
// the buffer untouched.
ViStatus Ivi_GetAttributeName(ViSession vi, ViAttr id, ViChar* buffer, ViInt32 size) {
    std::string name;
    const ViStatus status =
        withAttribute(vi, id, [&](Session&, Attribute& attribute) { return name = attribute.name, VI_SUCCESS; });
    if (status != VI_SUCCESS) return status;
    return copyWithSizeProtocol(name, size, buffer);
}

// Any failure counts as not available, so a bad session and an unknown attribute give the same
// VI_FALSE.
ViBoolean Ivi_AttributeIsAvailable(ViSession vi, ViAttr id) {
    return withAttribute(vi, id, [](Session&, Attribute&) { return VI_SUCCESS; }) == VI_SUCCESS ? VI_TRUE : VI_FALSE;
}

ViStatus Ivi_GetAttributeFlags(ViSession vi, ViAttr id, ViInt32* flags) {
    if (flags == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withAttribute(vi, id, [&](Session&, Attribute& attribute) { return *flags = attribute.flags, VI_SUCCESS; });
}

// Replaces the whole set of flags, so changing one means reading the others first: setting only
// IVI_VAL_NOT_USER_WRITABLE would clear IVI_VAL_NEVER_CACHE. Cached values stay under their old
// keys, so after switching IVI_VAL_MULTI_CHANNEL on, a value kept under the empty key is no longer
// found.
ViStatus Ivi_SetAttributeFlags(ViSession vi, ViAttr id, ViInt32 flags) {
    return withAttribute(vi, id, [&](Session&, Attribute& attribute) { return attribute.flags = flags, VI_SUCCESS; });
}

// Gives the code a caller needs to choose the matching typed function; the others would answer
// IVI_STANDIN_WRONG_TYPE.
ViStatus Ivi_GetAttributeType(ViSession vi, ViAttr id, ViInt32* type) {
    if (type == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withAttribute(vi, id, [&](Session&, Attribute& attribute) { return *type = attribute.type, VI_SUCCESS; });
}

}  // extern "C"
