// The framework object the entry points hand out.
#pragma once

#include <qosysapi.h>

#include <vector>

#include "sysapicpp/com_object.h"
#include "sysapicpp/enum_on_stl.h"

namespace standin::sysapi {

// Items go out with a reference each.
struct CopyItemReference {
    // The client gets a reference of its own to release, while the list keeps its one. A null item
    // is passed on as null.
    static HRESULT copy(IvkSysPropertyBag** out, const sysapicpp::ComPtr<IvkSysPropertyBag>* item) noexcept {
        *out = item->get();
        if (*out != nullptr) (*out)->AddRef();
        return S_OK;
    }
    // Gives back the reference that copy added and clears the slot, so a second call on it does
    // nothing.
    static void destroy(IvkSysPropertyBag** out) noexcept {
        if (*out != nullptr) (*out)->Release();
        *out = nullptr;
    }
};

using ItemList = std::vector<sysapicpp::ComPtr<IvkSysPropertyBag>>;
using ItemEnumerator = CQOComEnumOnSTL<IvkSysEnumItems, &IID_IvkSysEnumItems, IvkSysPropertyBag*, CopyItemReference,
                                       ItemList, CQOComMultiThreadModelNoCS>;

// Has no data members: items, handlers and loaded experts live in the singletons, so all Framework
// objects in the process see the same state.
class Framework : public IvkSysFramework, public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap();

    HRESULT STDMETHODCALLTYPE CreatePropertyBag(IvkSysPropertyBag** bag) override;
    HRESULT STDMETHODCALLTYPE FindItems(const OLECHAR* path, ULONG mode, IvkSysPropertyBag* filter,
                                        IvkSysEnumItems** items) override;
    // Takes a full item path; a null handler clears the registration for that path, and the
    // context is then ignored.
    HRESULT STDMETHODCALLTYPE SetNotificationHandler(const OLECHAR* path, IvkSysNotificationHandler* handler,
                                                     void* context) override;
};

}  // namespace standin::sysapi
