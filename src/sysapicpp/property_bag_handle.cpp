/*
 * Wraps a counted IvkSysPropertyBag4 pointer so that callers use UTF-8 strings and exceptions
 * instead of BSTRs and HRESULTs. Each handle owns one reference, and copying a handle shares the
 * bag, while copy() makes a separate one through Clone. Failed calls go through check(), which
 * throws with a fixed source position.
 */
#include "sysapicpp/property_bag_handle.h"

#include "snipbin/bstr.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/text.h"

namespace sysapicpp {

namespace {

constexpr const char* kFile = "sysapicpp/propbag/PropertyBagHandle";
// These positions go into the exceptions as constants: the setters share one, the getters another,
// and the three failures of copy() a third.
constexpr std::uint32_t kNullLine = 39;
constexpr std::uint32_t kCopyLine = 231;
constexpr std::uint32_t kSetterLine = 292;
constexpr std::uint32_t kGetterLine = 305;

void check(HRESULT result, std::uint32_t line) {
    if (FAILED(result)) throw HResultException(result, kFile, line);
}

}  // namespace

PropertyBagHandle::PropertyBagHandle(IvkSysPropertyBag4* bag) : bag_(bag) {
    // Keeps bag_ non-null for the other members, which use it unchecked. Throwing here skips the
    // destructor, so nothing is released.
    if (bag_ == nullptr) throw UnexpectedException(kFile, kNullLine);
    bag_->AddRef();
}

PropertyBagHandle::PropertyBagHandle(const PropertyBagHandle& other) noexcept : bag_(other.bag_) { bag_->AddRef(); }

PropertyBagHandle& PropertyBagHandle::operator=(const PropertyBagHandle& other) noexcept {
    // AddRef comes first for self-assignment: a count of 1 goes to 2 and back to 1, where
    // releasing first would destroy the bag.
    other.bag_->AddRef();
    bag_->Release();
    bag_ = other.bag_;
    return *this;
}

PropertyBagHandle::~PropertyBagHandle() { bag_->Release(); }

void PropertyBagHandle::setBool(ULONG tag, bool value) const { check(bag_->SetBool(tag, value ? TRUE : FALSE), kSetterLine); }

void PropertyBagHandle::setI32(ULONG tag, std::int32_t value) const { check(bag_->SetI32(tag, value), kSetterLine); }

void PropertyBagHandle::setU32(ULONG tag, std::uint32_t value) const { check(bag_->SetU32(tag, value), kSetterLine); }

void PropertyBagHandle::setString(ULONG tag, std::string_view utf8) const {
    const std::u16string units = toUtf16(utf8);
    check(bag_->SetString(tag, units.c_str()), kSetterLine);  // "" stores an empty text, not nothing
}

bool PropertyBagHandle::getBool(ULONG tag) const {
    BOOL value = FALSE;
    check(bag_->GetBool(tag, &value), kGetterLine);
    return value != 0;
}

std::uint32_t PropertyBagHandle::getU32(ULONG tag) const {
    ULONG value = 0;
    check(bag_->GetU32(tag, &value), kGetterLine);
    return value;
}

std::string PropertyBagHandle::getString(ULONG tag) const {
    CqoBStr value;
    const HRESULT result = bag_->GetString(tag, &value);
    check(result, kGetterLine);
    // A success code other than S_OK gives the empty text, as a null BSTR does.
    return result == S_OK ? toUtf8(value.get()) : std::string();
}

PropertyBagHandle PropertyBagHandle::copy() const {
    ComPtr<IvkSysPropertyBag> clone;
    check(bag_->Clone(clone.out()), kCopyLine);
    if (!clone) throw UnexpectedException(kFile, kCopyLine);
    ComPtr<IvkSysPropertyBag4> clone4;
    check(clone->QueryInterface(IID_IvkSysPropertyBag4, reinterpret_cast<void**>(clone4.out())), kCopyLine);
    // The new handle takes its own reference, so the copy outlives clone and clone4, which release
    // theirs on return.
    return PropertyBagHandle(clone4.get());
}

}  // namespace sysapicpp
