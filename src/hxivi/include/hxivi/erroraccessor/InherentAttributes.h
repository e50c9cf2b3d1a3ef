// Typed accessors of the engine's inherent attributes of one plug-in session.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "hxivi/IviWrapper.h"

namespace hxivi {

// Reads a string attribute of the whole device (no channel, option flags 0).
struct StringAttributeReader {
    // A plain pair for one read. The facade is not owned and must not be null, since read
    // dereferences it.
    struct Accessor {
        std::uint32_t attributeId;
        IviWrapperInterface* facade;
    };
    // Goes to the engine on each call and returns a copy. A reported size of zero or less gives an
    // empty string.
    static std::string read(const Accessor& accessor);
};

// One attribute id bound to a session's facade; destroying it does nothing in the engine.
template <typename T>
class AttributeBase {
public:
    // Only stores the two values; the engine is not contacted until a value is read.
    AttributeBase(std::uint32_t attributeId, IviWrapperInterface* facade) noexcept
        : attributeId_(attributeId), facade_(facade) {}
    virtual ~AttributeBase() = default;

    std::uint32_t attributeId() const noexcept { return attributeId_; }
    IviWrapperInterface* facade() const noexcept { return facade_; }

    // The current value; only the string form is read by the system.
    T get() const
        requires std::is_same_v<T, std::string>
    {
        return StringAttributeReader::read({attributeId_, facade_});
    }

private:
    std::uint32_t attributeId_;
    // Not owned. SessionBase deletes its facade, so an attribute bound to that facade must not be
    // read after the session object is gone.
    IviWrapperInterface* facade_;
};

// The attributes of one session as a set of bound ids. No value is cached here, so a read reflects
// the engine's state at that moment.
class InherentAttributes {
public:
    explicit InherentAttributes(IviWrapperInterface* facade) noexcept;
    // With copying deleted and no move declared, an object can't be moved either; pass it by
    // reference or pointer.
    InherentAttributes(const InherentAttributes&) = delete;
    InherentAttributes& operator=(const InherentAttributes&) = delete;
    virtual ~InherentAttributes() = default;

    // Members in the engine's order of the inherent attributes, named by id.
    // ViInt32
    AttributeBase<ViInt32> attribute1050203;
    // These have no get(): its requires clause admits std::string alone, so a call on them does
    // not compile, though the class itself does. Their values can be read by passing attributeId()
    // to GetAttributeViInt32 of facade().
    AttributeBase<ViInt32> attribute1050519;
    AttributeBase<ViInt32> attribute1050520;
    AttributeBase<ViInt32> attribute1050505;
    AttributeBase<ViInt32> attribute1050506;
    AttributeBase<ViInt32> attribute1050501;
    AttributeBase<ViInt32> attribute1050502;
    AttributeBase<ViInt32> attribute1050101;
    AttributeBase<ViInt32> attribute1050102;
    AttributeBase<ViInt32> attribute1050515;
    AttributeBase<ViInt32> attribute1050516;
    AttributeBase<ViInt32> attribute1050503;
    AttributeBase<ViInt32> attribute1050504;
    AttributeBase<ViInt32> attribute1050325;
    // std::string
    AttributeBase<std::string> attribute1050327;
    // Each get() on these locks the session, reads size and text, and unlocks. Two reads in a row
    // are therefore not one consistent snapshot unless the caller holds a lock around both.
    AttributeBase<std::string> attribute1050511;
    AttributeBase<std::string> attribute1050512;
    AttributeBase<std::string> attribute1050518;
    AttributeBase<std::string> attribute1050301;
    AttributeBase<std::string> attribute1050552;
    AttributeBase<std::string> attribute1050517;
    AttributeBase<std::string> attribute1050007;
    AttributeBase<std::string> attribute1050553;
    AttributeBase<std::string> attribute1050103;
    AttributeBase<std::string> attribute1050402;
    AttributeBase<std::string> attribute1050401;
    AttributeBase<std::string> attribute1050510;
    AttributeBase<std::string> attribute1050304;
    AttributeBase<std::string> attribute1050324;
    AttributeBase<std::string> attribute1050305;
    AttributeBase<std::string> attribute1050303;
    AttributeBase<std::string> attribute1050302;
    AttributeBase<std::string> attribute1050551;
    AttributeBase<std::string> attribute1050513;
    AttributeBase<std::string> attribute1050514;
    // ViAddr
    AttributeBase<ViAddr> attribute1050603;
    // As with the integers, the type parameter only marks the kind of value; the object holds the
    // id and the facade, never the address itself.
    AttributeBase<ViAddr> attribute1050602;
    AttributeBase<ViAddr> attribute1050801;
    // ViBoolean
    AttributeBase<ViBoolean> attribute1050004;
    AttributeBase<ViBoolean> attribute1050051;
    AttributeBase<ViBoolean> attribute1050021;
    AttributeBase<ViBoolean> attribute1050003;
    AttributeBase<ViBoolean> attribute1050002;
    AttributeBase<ViBoolean> attribute1050006;
    AttributeBase<ViBoolean> attribute1050052;
    AttributeBase<ViBoolean> attribute1050005;
    AttributeBase<ViBoolean> attribute1050022;
    AttributeBase<ViBoolean> attribute1050704;
    AttributeBase<ViBoolean> attribute1050708;
    AttributeBase<ViBoolean> attribute1050023;
    // ViSession
    AttributeBase<ViSession> attribute1050321;
    // Members are initialised in the order of declaration, whatever the order of a constructor's
    // initialiser list, and destroyed in reverse.
    AttributeBase<ViSession> attribute1050322;
};

}  // namespace hxivi
