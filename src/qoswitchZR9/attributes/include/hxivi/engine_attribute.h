// An attribute that the plug-in adds to an engine session: added by the constructor (a refusal
// throws), removed again by the destructor (a refusal is dropped).
#pragma once

#include <cstdint>

#include "hxivi/IviWrapperInterface.h"

namespace hxivi {

// Maps a value type to the engine's callback types and to its matching add call, so that Attribute
// can be written once. The primary template has no definition: an Attribute of a type without a
// specialization does not compile.
template <typename T>
struct EngineAttributeType;

template <>
struct EngineAttributeType<ViBoolean> {
    using Read = ReadAttrViBoolean_CallbackPtr;
    using Write = WriteAttrViBoolean_CallbackPtr;
    static void add(IviWrapperInterface& engine, ViAttr id, const char* name, ViBoolean value, ViInt32 flags, Read read,
                    Write write) {
        engine.AddAttributeViBoolean(id, name, value, flags, read, write, 0);
    }
};

template <>
struct EngineAttributeType<ViInt32> {
    using Read = ReadAttrViInt32_CallbackPtr;
    using Write = WriteAttrViInt32_CallbackPtr;
    static void add(IviWrapperInterface& engine, ViAttr id, const char* name, ViInt32 value, ViInt32 flags, Read read,
                    Write write) {
        // The engine's add calls differ in their trailing arguments; this one takes a further
        // pointer, left null, before the last argument.
        engine.AddAttributeViInt32(id, name, value, flags, read, write, nullptr, 0);
    }
};

template <>
struct EngineAttributeType<ViReal64> {
    using Read = ReadAttrViReal64_CallbackPtr;
    using Write = WriteAttrViReal64_CallbackPtr;
    static void add(IviWrapperInterface& engine, ViAttr id, const char* name, ViReal64 value, ViInt32 flags, Read read,
                    Write write) {
        engine.AddAttributeViReal64(id, name, value, flags, read, write, nullptr, 0, 0);
    }
};

template <>
struct EngineAttributeType<ViConstString> {
    using Read = ReadAttrViString_CallbackPtr;
    using Write = WriteAttrViString_CallbackPtr;
    static void add(IviWrapperInterface& engine, ViAttr id, const char* name, ViConstString value, ViInt32 flags, Read read,
                    Write write) {
        engine.AddAttributeViString(id, name, value, flags, read, write, 0);
    }
};

// Ties the registration of one engine attribute to the lifetime of an object. The callbacks are
// template arguments, so all attributes of one alias share the same pair, and a callback tells
// them apart by the id it is given.
template <typename T, typename EngineAttributeType<T>::Read ReadCallback,
          typename EngineAttributeType<T>::Write WriteCallback>
class Attribute {
public:
    Attribute(IviWrapperInterface& engine, ViAttr id, const char* name, T defaultValue, ViInt32 flags)
        : id_(id), engine_(&engine) {
        // If this throws, the constructor has not finished and the destructor does not run, so an
        // attribute that was refused is not deleted.
        EngineAttributeType<T>::add(engine, id, name, defaultValue, flags, ReadCallback, WriteCallback);
    }
    // A copy would delete the same id a second time, so an attribute can be neither copied nor, as
    // a consequence, moved.
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    // The engine's answer is not checked: the session may already be gone, and then nothing is
    // left to remove.
    virtual ~Attribute() { (void)engine_->DeleteAttribute(id_, 1); }

    ViAttr id() const noexcept { return id_; }

private:
    ViAttr id_;
    // Not owned. The destructor calls through this pointer, so the wrapper must still exist then,
    // even if the engine session behind it is gone.
    IviWrapperInterface* engine_;
};

}  // namespace hxivi
