// The framework's enumerators of item names and property tags.
#pragma once

#include <qosysapi.h>

#include <memory>
#include <set>

#include "dsc/task_memory.h"
#include "dsc/vector.h"
#include "sysapicpp/enum_on_stl.h"

// Item names in task memory, as they cross the component boundary.
using ItemNameVector = qo::dsc::Vector<qo::dsc::StringBase>;
// Tags in ascending order without duplicates.
using PropertyTagSet = std::set<ULONG>;

// Each name goes out as a new BSTR that the receiver frees.
struct CQOCopyItemName {
    static HRESULT copy(BSTR* out, const qo::dsc::StringBase* name) noexcept;
    static void destroy(BSTR* out) noexcept;
};

template <typename C>
class CvkSysEnumItemNamesSTL
    : public CQOComEnumOnSTL<IvkSysEnumStringList, &IID_IvkSysEnumStringList, BSTR, CQOCopyItemName, C,
                             CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap() {
        static const InterfaceMapEntry map[] = {
            interfaceEntry<CvkSysEnumItemNamesSTL, IvkSysEnumStringList>(IID_IvkSysEnumStringList),
            kInterfaceMapTerminator};
        return map;
    }
};

template <typename C>
class CvkSysEnumPropertyTagsSTL
    : public CQOComEnumOnSTL<IvkSysEnumPropertyTag, &IID_IvkSysEnumPropertyTag, ULONG, CQOCopyValue<ULONG>, C,
                             CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap() {
        static const InterfaceMapEntry map[] = {
            interfaceEntry<CvkSysEnumPropertyTagsSTL, IvkSysEnumPropertyTag>(IID_IvkSysEnumPropertyTag),
            kInterfaceMapTerminator};
        return map;
    }
};

namespace sysapicpp {

// A new enumerator (one reference, in *out) that owns the list and starts at its first element.
// E_POINTER for a null out or list, E_OUTOFMEMORY when it cannot be allocated (the list is freed).
HRESULT createItemNameEnumerator(std::unique_ptr<ItemNameVector> names, IvkSysEnumStringList** out) noexcept;
HRESULT createPropertyTagEnumerator(std::unique_ptr<PropertyTagSet> tags, IvkSysEnumPropertyTag** out) noexcept;

}  // namespace sysapicpp
