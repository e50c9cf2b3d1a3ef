// The small interfaces through which an attribute is seen; each grants one capability.
// The C interface sees PublicAPIAttributeInterface<T>, strategies see AttributeInterface<T>,
// the attribute registry holds AttributeBaseInterface.
#pragma once

#include <cstdint>

namespace iattr {

class AuthorshipInfoInterface {
public:
    virtual bool isAuthorDesiredWriter() const = 0;
    virtual bool isAuthorPublicAPI() const = 0;
    virtual ~AuthorshipInfoInterface() = default;
};

class AttributeInfoBaseInterface : public virtual AuthorshipInfoInterface {
public:
    virtual std::uint32_t getId() const = 0;
    // Never null; "" for a device-wide attribute.
    virtual const char* getChannelName() const = 0;
};

class DirtyableInterface {
public:
    virtual void setDirty(bool dirty) = 0;
    virtual bool isDirty() const = 0;
    virtual ~DirtyableInterface() = default;
};

class ResetableInterface {
public:
    virtual void reset() = 0;
    virtual ~ResetableInterface() = default;
};

class AttributeBaseInterface : public AttributeInfoBaseInterface, public DirtyableInterface, public ResetableInterface {};

// One setValue serves both this interface and APIAttribute<T>: the value is passed by reference,
// so there is no pair of overloads that differ only in T versus const T&.
template <typename T>
class PublicAPIAttributeInterface {
public:
    virtual void setValue(const T& value) = 0;
    virtual T getValue() = 0;
    virtual T getDesiredValue() const = 0;
    virtual ~PublicAPIAttributeInterface() = default;
};

template <typename T>
class APIAttribute : public AttributeBaseInterface, public PublicAPIAttributeInterface<T> {
public:
    T getValue() override = 0;
    void setValue(const T& value) override = 0;
    T getDesiredValue() const override = 0;
};

template <typename T>
class AttributeInterface;

template <typename T>
class AttributeAccessibleInterface {
public:
    virtual AttributeInterface<T>& getAttribute() = 0;
    virtual ~AttributeAccessibleInterface() = default;
};

template <typename T>
class CoercedReaderAccessibleInterface {
public:
    virtual T getCoercedValue() const = 0;
    virtual ~CoercedReaderAccessibleInterface() = default;
};

template <typename T>
class CoercedWriterAccessibleInterface {
public:
    virtual void setCoercedValue(const T& value) = 0;
    virtual ~CoercedWriterAccessibleInterface() = default;
};

template <typename T>
class DesiredReaderAccessibleInterface {
public:
    virtual T getDesiredValue() const = 0;
    virtual ~DesiredReaderAccessibleInterface() = default;
};

template <typename T>
class DesiredWriterAccessibleInterface : public DesiredReaderAccessibleInterface<T>, public virtual AuthorshipInfoInterface {
public:
    ~DesiredWriterAccessibleInterface() override = default;
    virtual void setDesiredValue(const T& value) = 0;
};

template <typename T>
class DefaultInfoInterface {
public:
    virtual T getDefaultValue() const = 0;
    virtual ~DefaultInfoInterface() = default;
};

template <typename T>
class AttributeInterface : public virtual APIAttribute<T>,
                           public virtual AttributeAccessibleInterface<T>,
                           public virtual CoercedReaderAccessibleInterface<T>,
                           public virtual CoercedWriterAccessibleInterface<T>,
                           public virtual DesiredWriterAccessibleInterface<T>,
                           public virtual DefaultInfoInterface<T> {
public:
    // The public and the desired-reader view name the same operation; one overrider joins them.
    T getDesiredValue() const override = 0;
};

}  // namespace iattr
