/*
 * Answers QueryInterface by walking an interface map in order until an entry supplies the
 * requested interface. Plain entries are resolved by offset, function entries by calling them; a
 * successful plain answer carries one reference for the caller to release.
 */
#include "snipbin/com_object_root.h"

#include <oleauto.h>

namespace {

HRESULT answerPlain(void* object, const InterfaceMapEntry& entry, void** out) {
    auto* interface = reinterpret_cast<IUnknown*>(static_cast<unsigned char*>(object) + entry.data);
    interface->AddRef();
    *out = interface;
    return S_OK;
}

}  // namespace

HRESULT CQOComObjectRootBase::InternalQueryInterface(void* object, const InterfaceMapEntry* map, REFIID requested,
                                                     void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (object == nullptr || map == nullptr || map->kind == kInterfaceMapEnd) {
        return E_NOINTERFACE;
    }
    // Answered from the first entry alone, so an object returns the same IUnknown pointer on each
    // query, as COM identity requires.
    if (IsEqualGUID(requested, IID_IUnknown)) {
        return map[0].kind == kInterfaceMapPlain ? answerPlain(object, map[0], out) : E_NOINTERFACE;
    }
    for (const InterfaceMapEntry* entry = map; entry->kind != kInterfaceMapEnd; ++entry) {
        // An entry without an IID is not skipped, so its function is asked about any interface.
        if (entry->iid != nullptr && !IsEqualGUID(*entry->iid, requested)) {
            continue;
        }
        if (entry->kind == kInterfaceMapPlain) {
            if (entry->iid != nullptr) {
                return answerPlain(object, *entry, out);
            }
            continue;  // a plain entry without an IID matches nothing
        }
        const auto function = reinterpret_cast<InterfaceEntryFunction>(entry->kind);
        const HRESULT result = function(object, requested, out, entry->data);
        if (result == S_OK) {
            return S_OK;
        }
        *out = nullptr;  // whatever a declining entry left there
        // Positive results such as S_FALSE count as declining, and the search goes on.
        if (result < 0 && entry->iid != nullptr) {
            return result;
        }
    }
    return E_NOINTERFACE;
}
