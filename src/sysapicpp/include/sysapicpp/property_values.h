// Typed values of a property bag. A value's class fixes its type; the code travels with it.
#pragma once

#include <qosysapi.h>

#include <utility>

#include "snipbin/bstr.h"

// Carries only the type code; the value itself sits in the derived template, so type() has to be
// checked before a static downcast to CvkTemplatePropertyValue<T>. Copying is deleted because a
// copy made through this base would lose the value.
class CvkPropertyValue {
public:
    explicit CvkPropertyValue(ULONG type) noexcept : type_(type) {}
    CvkPropertyValue(const CvkPropertyValue&) = delete;
    CvkPropertyValue& operator=(const CvkPropertyValue&) = delete;
    virtual ~CvkPropertyValue() = default;
    ULONG type() const noexcept { return type_; }

private:
    ULONG type_;
};

// Left undefined on purpose: a T without a specialization below fails to compile instead of
// getting a wrong code.
template <typename T>
struct CvkPropertyTypeCode;
template <> struct CvkPropertyTypeCode<bool> { static constexpr ULONG value = vkSysTypeBool; };
template <> struct CvkPropertyTypeCode<LONG> { static constexpr ULONG value = vkSysTypeI32; };
template <> struct CvkPropertyTypeCode<ULONG> { static constexpr ULONG value = vkSysTypeU32; };
template <> struct CvkPropertyTypeCode<double> { static constexpr ULONG value = vkSysTypeDouble; };
template <> struct CvkPropertyTypeCode<GUID> { static constexpr ULONG value = vkSysTypeGuid; };
template <> struct CvkPropertyTypeCode<CqoBStr> { static constexpr ULONG value = vkSysTypeString; };
template <> struct CvkPropertyTypeCode<vkSysAttrTimestampUTC> { static constexpr ULONG value = vkSysTypeTimestamp; };

template <typename T>
class CvkTemplatePropertyValue final : public CvkPropertyValue {
public:
    // value{} zeroes numbers and GUIDs, so a new value is never indeterminate before its first
    // assignment.
    CvkTemplatePropertyValue() noexcept : CvkPropertyValue(CvkPropertyTypeCode<T>::value), value{} {}
    T value;
};
