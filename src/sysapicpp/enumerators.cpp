/*
 * Builds enumerators that own their container and hand out item names or property tags. Both
 * factories pass through createOwning, and each name leaves as a separate BSTR, which destroy
 * takes back when a Next fails midway.
 */
#include "sysapicpp/enumerators.h"

#include <oleauto.h>

HRESULT CQOCopyItemName::copy(BSTR* out, const qo::dsc::StringBase* name) noexcept {
    *out = SysAllocStringLen(name->data(), static_cast<UINT>(name->size()));
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

void CQOCopyItemName::destroy(BSTR* out) noexcept {
    SysFreeString(*out);
    *out = nullptr;
}

namespace sysapicpp {

namespace {

template <typename Enumerator, typename Interface, typename List>
HRESULT createOwning(std::unique_ptr<List> list, const IID& iid, Interface** out) noexcept {
    if (out == nullptr || list == nullptr) return E_POINTER;
    *out = nullptr;
    auto* enumerator = new (std::nothrow) CQOComObject<Enumerator>();
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    // The list is released only once the enumerator exists, so a failed allocation still frees it.
    // A null owner makes the enumerator delete the list itself; its count stays 0 until
    // QueryInterface takes the caller's reference.
    enumerator->Init(nullptr, *list.release());
    return enumerator->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT createItemNameEnumerator(std::unique_ptr<ItemNameVector> names, IvkSysEnumStringList** out) noexcept {
    return createOwning<CvkSysEnumItemNamesSTL<ItemNameVector>>(std::move(names), IID_IvkSysEnumStringList, out);
}

HRESULT createPropertyTagEnumerator(std::unique_ptr<PropertyTagSet> tags, IvkSysEnumPropertyTag** out) noexcept {
    return createOwning<CvkSysEnumPropertyTagsSTL<PropertyTagSet>>(std::move(tags), IID_IvkSysEnumPropertyTag, out);
}

}  // namespace sysapicpp
