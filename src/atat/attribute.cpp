#include "atat/attribute.h"

#include <utility>

#include "qoerr/exception.h"

namespace atat {

template <typename T>
Attribute<T>::Attribute(std::uint32_t id, const char* channelName, bool initiallyDirty, const T& defaultValue,
                        Range<T>* range, Getter<T>* getter, Setter<T>* setter)
    : id_(id),
      channelName_(channelName != nullptr ? channelName : ""),
      dirty_(initiallyDirty),
      default_(defaultValue),
      desired_(defaultValue),
      coerced_(defaultValue),
      range_(range != nullptr ? range : &NullRange<T>::instance()),
      getter_(getter != nullptr ? getter : &NullGetter<T>::instance()),
      setter_(setter != nullptr ? setter : &NullSetter<T>::instance()) {}

template <typename T>
T Attribute<T>::getValue() {
    getter_->notify(*this);
    getter_->get(*this);
    return coerced_;
}

template <typename T>
void Attribute<T>::setValue(const T& value) {
    change(value, AttributeAuthor::PublicAPI, &Setter<T>::beforeSet, &Setter<T>::set);
}

template <typename T>
void Attribute<T>::reset() {
    // Copy first: the hooks may read the attribute while the default is being applied.
    const T value = default_;
    change(value, AttributeAuthor::Default, &Setter<T>::beforeReset, &Setter<T>::afterReset);
}

template <typename T>
void Attribute<T>::setDesiredValue(const T& value) {
    change(value, AttributeAuthor::DesiredWriter, nullptr, nullptr);
}

template <typename T>
void Attribute<T>::change(const T& value, AttributeAuthor author, Hook before, Hook after) {
    // The value may alias one of our own fields (setValue(getDesiredValue()) through a reference).
    const T requested = value;
    // Remembered before the before hook: a failed change undoes whatever that hook wrote too.
    T savedCoerced = coerced_;
    T savedDesired = desired_;
    const AttributeAuthor savedAuthor = author_;
    // A refusal here (NotSettable) leaves everything as it was, the dirty flag included.
    if (before != nullptr) {
        (setter_->*before)(*this);
    }
    try {
        // Exact test on purpose: a repeated value with the same author changes nothing.
        if (!(requested == desired_) || author != author_) {
            T coerced = coerceInContext(requested);
            desired_ = requested;
            coerced_ = std::move(coerced);
            author_ = author;
            setDirty(true);
        }
        if (after != nullptr) {
            (setter_->*after)(*this);
        }
    } catch (...) {
        coerced_ = std::move(savedCoerced);
        desired_ = std::move(savedDesired);
        author_ = savedAuthor;
        // The device may have taken part of the change: its users must look again.
        setDirty(true);
        throw;
    }
}

template <typename T>
T Attribute<T>::coerceInContext(const T& value) const {
    try {
        return range_->coerce(value);
    } catch (qoerr::ExceptionBase& error) {
        detail::appendAttributeContext(error, id_, channelName_.c_str());
        throw;
    }
}

template class Attribute<int>;
template class Attribute<double>;
template class Attribute<std::string>;
template class Attribute<bool>;

}  // namespace atat
