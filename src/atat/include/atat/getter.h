// Getter strategies: refresh an attribute's coerced value from the device before it is read.
#pragma once

#include "atat/attribute_interfaces.h"

namespace atat {

template <typename T>
class Getter {
public:
    virtual ~Getter() = default;
    virtual void notify(iattr::AttributeInterface<T>& attribute) = 0;
    // Refreshes the coerced value through setCoercedValue.
    virtual void get(iattr::AttributeInterface<T>& attribute) = 0;
};

template <typename T>
class NullGetter : public virtual Getter<T> {
public:
    void notify(iattr::AttributeInterface<T>&) override {}
    void get(iattr::AttributeInterface<T>&) override {}

    static NullGetter& instance() {
        static NullGetter& shared = *new NullGetter;  // lives until exit, for calls still running
        return shared;
    }
};

}  // namespace atat
