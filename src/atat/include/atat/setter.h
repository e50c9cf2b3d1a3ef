// Setter strategies: apply an attribute's coerced value to the device.
#pragma once

#include <cstdint>

#include "atat/attribute_interfaces.h"

namespace atat {

// Defines the hooks through which an attribute passes a change to the device, with two ready-made
// strategies. One accepts everything and does nothing; the other throws from both set hooks and
// lets a reset pass. An attribute runs beforeSet and then set for a new value, beforeReset and
// then afterReset for a return to its default. A throwing hook makes the change fail.
template <typename T>
class Setter {
public:
    virtual ~Setter() = default;
    virtual void beforeSet(iattr::AttributeInterface<T>& attribute) = 0;
    virtual void beforeReset(iattr::AttributeInterface<T>& attribute) = 0;
    virtual void set(iattr::AttributeInterface<T>& attribute) = 0;
    virtual void afterReset(iattr::AttributeInterface<T>& attribute) = 0;
};

template <typename T>
class NullSetter : public virtual Setter<T> {
public:
    void beforeSet(iattr::AttributeInterface<T>&) override {}
    void beforeReset(iattr::AttributeInterface<T>&) override {}
    void set(iattr::AttributeInterface<T>&) override {}
    void afterReset(iattr::AttributeInterface<T>&) override {}

    // One instance per value type T, created on the first call.
    static NullSetter& instance() {
        static NullSetter& shared = *new NullSetter;  // lives until exit, for calls still running
        return shared;
    }
};

namespace detail {
// Lines of the two refusing hooks, part of the report contract.
inline constexpr std::int32_t kNotSettableBeforeSetLine = 62;
inline constexpr std::int32_t kNotSettableSetLine = 70;
[[noreturn]] void raiseNotSettable(std::uint32_t code, std::int32_t line, std::uint32_t attributeId,
                                   const char* channelName);
}  // namespace detail

// Refuses every set; a reset goes through.
template <typename T>
class NotSettable : public virtual Setter<T> {
public:
    explicit NotSettable(std::uint32_t errorCode) noexcept : errorCode_(errorCode) {}

    // Throwing here, ahead of the change, leaves the attribute's values, author and dirty flag as
    // they were.
    void beforeSet(iattr::AttributeInterface<T>& attribute) override {
        detail::raiseNotSettable(errorCode_, detail::kNotSettableBeforeSetLine, attribute.getId(),
                                 attribute.getChannelName());
    }
    void beforeReset(iattr::AttributeInterface<T>&) override {}
    // Reached only when set is called without beforeSet; its own line number tells the two reports
    // apart.
    void set(iattr::AttributeInterface<T>& attribute) override {
        detail::raiseNotSettable(errorCode_, detail::kNotSettableSetLine, attribute.getId(),
                                 attribute.getChannelName());
    }
    void afterReset(iattr::AttributeInterface<T>&) override {}

    std::uint32_t getErrorCode() const noexcept { return errorCode_; }

private:
    std::uint32_t errorCode_;
};

}  // namespace atat
