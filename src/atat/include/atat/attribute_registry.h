// The index of one session's attributes by (attribute id, case-insensitive channel name).
// It owns only its index; the attributes belong to the objects that registered them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atat/attribute_interfaces.h"

namespace atat {

class AttributeRegistry : public virtual iattr::DirtyableInterface {
public:
    AttributeRegistry(std::uint32_t notFoundCode, std::uint32_t wrongTypeCode, std::uint32_t internalErrorCode) noexcept;
    AttributeRegistry(const AttributeRegistry&) = delete;
    AttributeRegistry& operator=(const AttributeRegistry&) = delete;
    ~AttributeRegistry() override = default;

    void setDirty(bool dirty) override;
    bool isDirty() const override;

    // Throws the internal-error code when the key is already registered.
    void add(iattr::AttributeBaseInterface& attribute);
    // Throws the internal-error code when the key is not registered.
    void remove(iattr::AttributeBaseInterface& attribute);
    // channelName null means the device. Throws the not-found code.
    iattr::AttributeBaseInterface& find(std::uint32_t id, const char* channelName) const;

    // Throws the not-found code, or the wrong-type code when the attribute holds another type.
    template <typename T>
    iattr::PublicAPIAttributeInterface<T>& get(std::uint32_t id, const char* channelName) const {
        iattr::AttributeBaseInterface& attribute = find(id, channelName);
        auto* typed = dynamic_cast<iattr::PublicAPIAttributeInterface<T>*>(&attribute);
        if (typed == nullptr) {
            raiseWrongType(id, channelName);
        }
        return *typed;
    }

    std::size_t size() const noexcept { return entries_.size(); }
    // Key of the entry at index (in key order), for listing.
    std::uint32_t idAt(std::size_t index) const { return entries_.at(index).id; }
    const std::string& channelNameAt(std::size_t index) const { return entries_.at(index).channelName; }

private:
    struct Entry {
        std::uint32_t id;
        std::string channelName;
        iattr::AttributeBaseInterface* attribute;
    };
    struct Key {
        std::uint32_t id;
        const char* channelName;
    };

    std::vector<Entry>::const_iterator lowerBound(const Key& key) const;
    std::vector<Entry>::const_iterator upperBound(const Key& key) const;
    static bool sameKey(const Entry& entry, const Key& key);
    [[noreturn]] void raiseWrongType(std::uint32_t id, const char* channelName) const;

    std::uint32_t notFoundCode_;
    std::uint32_t wrongTypeCode_;
    std::uint32_t internalErrorCode_;
    std::vector<Entry> entries_;
};

}  // namespace atat
