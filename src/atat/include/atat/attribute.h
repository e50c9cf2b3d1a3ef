// One typed attribute of a session: desired, coerced and default value, author and dirty flag,
// with a range, a getter and a setter given as borrowed strategies.
#pragma once

#include <cstdint>
#include <string>

#include "atat/attribute_interfaces.h"
#include "atat/getter.h"
#include "atat/range.h"
#include "atat/setter.h"

namespace qoerr {
class ExceptionBase;
}

namespace atat {

// Who wrote the value last.
enum class AttributeAuthor : std::uint32_t { Default = 0, PublicAPI = 1, DesiredWriter = 2 };

namespace detail {
// Appends the attribute id and (when not empty) the channel name to a report's ordered data.
void appendAttributeContext(qoerr::ExceptionBase& error, std::uint32_t attributeId, const char* channelName) noexcept;
}

template <typename T>
class Attribute : public virtual iattr::AttributeInterface<T> {
public:
    // Null strategies are replaced by the shared null instances of the value type.
    Attribute(std::uint32_t id, const char* channelName, bool initiallyDirty, const T& defaultValue,
              Range<T>* range = nullptr, Getter<T>* getter = nullptr, Setter<T>* setter = nullptr);
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    ~Attribute() override = default;

    // AuthorshipInfoInterface
    bool isAuthorDesiredWriter() const override { return author_ == AttributeAuthor::DesiredWriter; }
    bool isAuthorPublicAPI() const override { return author_ == AttributeAuthor::PublicAPI; }
    // AttributeInfoBaseInterface
    std::uint32_t getId() const override { return id_; }
    const char* getChannelName() const override { return channelName_.c_str(); }
    // DirtyableInterface
    void setDirty(bool dirty) override { dirty_ = dirty; }
    bool isDirty() const override { return dirty_; }
    // ResetableInterface
    void reset() override;
    // APIAttribute / PublicAPIAttributeInterface
    T getValue() override;
    void setValue(const T& value) override;
    T getDesiredValue() const override { return desired_; }
    // Strategy access
    iattr::AttributeInterface<T>& getAttribute() override { return *this; }
    T getCoercedValue() const override { return coerced_; }
    void setCoercedValue(const T& value) override { coerced_ = value; }
    void setDesiredValue(const T& value) override;
    T getDefaultValue() const override { return default_; }

    virtual std::uint32_t getAuthor() const { return static_cast<std::uint32_t>(author_); }

private:
    using Hook = void (Setter<T>::*)(iattr::AttributeInterface<T>&);

    void change(const T& value, AttributeAuthor author, Hook before, Hook after);
    T coerceInContext(const T& value) const;

    AttributeAuthor author_ = AttributeAuthor::Default;
    std::uint32_t id_;
    std::string channelName_;
    bool dirty_;
    T default_;
    T desired_;
    T coerced_;
    Range<T>* range_;
    Getter<T>* getter_;
    Setter<T>* setter_;
};

extern template class Attribute<int>;
extern template class Attribute<double>;
extern template class Attribute<std::string>;
extern template class Attribute<bool>;

}  // namespace atat
