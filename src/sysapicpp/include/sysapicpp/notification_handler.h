// The client's notification handler: hands the framework's item changes to a callback object.
#pragma once

#include <qosysapi.h>

#include <string>
#include <vector>

#include "sysapicpp/com_object.h"

namespace sysapicpp {

// The context a subscription registers; called with the change kind and the item names.
class NotificationCallback {
public:
    virtual void onItemsChanged(ULONG kind, const std::vector<std::string>& names) = 0;

protected:
    virtual ~NotificationCallback() = default;
};

class CvkNotificationHandler : public IvkSysNotificationHandler,
                               public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap();

    // context is a NotificationCallback. S_FALSE without context, E_POINTER without names; otherwise
    // S_OK, the HRESULT of an HResultException from the callback, or E_FAIL for any other failure.
    HRESULT STDMETHODCALLTYPE OnItemsChanged(void* context, ULONG kind, IvkSysEnumStringList* names) override;
};

}  // namespace sysapicpp
