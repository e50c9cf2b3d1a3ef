// Client-side handle of a property bag: one counted reference and typed reads and writes by tag
// that throw HResultException where the bag answers a failure.
#pragma once

#include <qosysapi.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace sysapicpp {

class PropertyBagHandle {
public:
    // Takes one reference; a null bag throws UnexpectedException.
    explicit PropertyBagHandle(IvkSysPropertyBag4* bag);
    PropertyBagHandle(const PropertyBagHandle& other) noexcept;
    PropertyBagHandle& operator=(const PropertyBagHandle& other) noexcept;
    virtual ~PropertyBagHandle();

    IvkSysPropertyBag4* get() const noexcept { return bag_; }

    void setBool(ULONG tag, bool value) const;
    void setI32(ULONG tag, std::int32_t value) const;
    void setU32(ULONG tag, std::uint32_t value) const;
    void setString(ULONG tag, std::string_view utf8) const;
    bool getBool(ULONG tag) const;
    std::uint32_t getU32(ULONG tag) const;
    // S_FALSE from the bag gives the empty text.
    std::string getString(ULONG tag) const;
    // A new bag with the same values (the bag's Clone).
    PropertyBagHandle copy() const;

private:
    IvkSysPropertyBag4* bag_;
};

// Named properties of the framework's items.
class SystemAPIPropertyBagAccessor : public virtual PropertyBagHandle {
public:
    static constexpr ULONG kItemName = 0x0101D000u;
    static constexpr ULONG kUserName = 0x0101F000u;
    static constexpr ULONG kDeviceKind = 0x0101E000u;
    static constexpr ULONG kPresent = 0x01024000u;

    std::string getUserName() const { return getString(kUserName); }
    void setUserName(std::string_view name) const { setString(kUserName, name); }
    void setItemName(std::string_view name) const { setString(kItemName, name); }

protected:
    SystemAPIPropertyBagAccessor() : PropertyBagHandle(nullptr) {}  // never runs: the most derived class builds the base
};

// Named properties of the maker's switch items.
class HexalinePropertyBagAccessor : public virtual PropertyBagHandle {
public:
    static constexpr ULONG kConfiguredTopology = 0x10004000u;
    static constexpr ULONG kDeviceInterfacePath = 0x1000A000u;
    static constexpr ULONG kFlagB = 0x1000B000u;
    static constexpr ULONG kFlagC = 0x1000C000u;
    static constexpr ULONG kSubsystemId = 0x01005000u;

    std::string getDeviceInterfacePath() const { return getString(kDeviceInterfacePath); }
    std::string getConfiguredTopology() const { return getString(kConfiguredTopology); }

protected:
    HexalinePropertyBagAccessor() : PropertyBagHandle(nullptr) {}  // never runs, as above
};

// Both accessors over one shared reference.
template <typename A, typename B>
class CompositePropertyBagAccessor2 : public A, public B {
public:
    explicit CompositePropertyBagAccessor2(IvkSysPropertyBag4* bag) : PropertyBagHandle(bag) {}
    explicit CompositePropertyBagAccessor2(const PropertyBagHandle& handle) : PropertyBagHandle(handle) {}
    CompositePropertyBagAccessor2(const CompositePropertyBagAccessor2& other) : PropertyBagHandle(other), A(), B() {}
    CompositePropertyBagAccessor2& operator=(const CompositePropertyBagAccessor2& other) {
        PropertyBagHandle::operator=(other);
        return *this;
    }
};

using ItemBag = CompositePropertyBagAccessor2<SystemAPIPropertyBagAccessor, HexalinePropertyBagAccessor>;

}  // namespace sysapicpp
