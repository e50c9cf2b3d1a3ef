/*
 * Passes a framework change notification on to a NotificationCallback. The names are drained one
 * at a time from the enumerator into UTF-8 strings, and the callback is then called once with the
 * whole list. Exceptions, the callback's own included, become HRESULTs here, so none crosses the
 * COM boundary.
 */
#include "sysapicpp/notification_handler.h"

#include "snipbin/bstr.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/text.h"

namespace sysapicpp {

const InterfaceMapEntry* CvkNotificationHandler::interfaceMap() {
    static const InterfaceMapEntry map[] = {
        interfaceEntry<CvkNotificationHandler, IvkSysNotificationHandler>(IID_IvkSysNotificationHandler),
        kInterfaceMapTerminator};
    return map;
}

HRESULT CvkNotificationHandler::OnItemsChanged(void* context, ULONG kind, IvkSysEnumStringList* names) {
    if (context == nullptr) return S_FALSE;
    if (names == nullptr) return E_POINTER;
    try {
        std::vector<std::string> list;
        for (;;) {
            CqoBStr name;
            if (names->Next(1, &name, nullptr) != S_OK) break;
            list.push_back(toUtf8(name.get()));
        }
        // The context must have been a NotificationCallback* when it became void*; a derived
        // pointer would not be adjusted here.
        static_cast<NotificationCallback*>(context)->onItemsChanged(kind, list);
        return S_OK;
    } catch (const HResultException& failure) {
        return failure.hresult();
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace sysapicpp
