// The framework library's entry points and its test control.
#include <memory>
#include <new>

#include "expert_registration.h"
#include "framework_object.h"
#include "item_store.h"
#include "loaded_experts.h"
#include "standin/sysapi_control.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/enumerators.h"
#include "sysapicpp/text.h"

using standin::sysapi::ItemStore;
using standin::sysapi::LoadedExperts;
using standin::sysapi::readRegistration;

namespace {

// QueryInterface takes the one reference that the caller will own, so the entry points add none.
// The nothrow new turns a lack of memory into an HRESULT, which lets callers use this outside
// their try blocks.
HRESULT newFramework(IvkSysFramework** out) {
    auto* framework = new (std::nothrow) CQOComObject<standin::sysapi::Framework>();
    if (framework == nullptr) return E_OUTOFMEMORY;
    return framework->QueryInterface(IID_IvkSysFramework, reinterpret_cast<void**>(out));
}

}  // namespace

// Starts a framework that is tied to no expert, so nothing is looked up or loaded here.
STANDIN_SYSAPI_API HRESULT qosysInstantiateFramework2(ULONG version, ULONG flags, IvkSysFramework** framework) {
    if (framework == nullptr) return E_POINTER;
    *framework = nullptr;
    // Asked before the arguments are checked, so a planned answer replaces even a call with a
    // wrong version. A null framework pointer returns earlier and uses up no planned answer.
    if (const auto planned = ItemStore::instance().call(kStandinSysapiInstantiation)) return *planned;
    if (version != 1 || flags != 0) return E_INVALIDARG;
    return newFramework(framework);
}

// Starts a framework for one named expert. The name decides only whether the start succeeds and
// what is loaded first; the framework object itself is not given it.
STANDIN_SYSAPI_API HRESULT qosysInstantiateFramework3(ULONG version, ULONG flags, ULONG kind, const OLECHAR* expertName,
                                                      IvkSysFramework** framework) {
    if (framework == nullptr) return E_POINTER;
    *framework = nullptr;
    // Has to come before the loading below: a planned failure must leave the expert unloaded.
    if (const auto planned = ItemStore::instance().call(kStandinSysapiInstantiation)) return *planned;
    if (version != 1 || flags != 0 || kind != 2 || expertName == nullptr) return E_INVALIDARG;
    try {
        // A registered expert is loaded and initialised before the framework answers.
        if (readRegistration(expertName)) {
            // Loading an expert that is already loaded answers S_OK, so repeated starts share it.
            // A failing step's HRESULT goes to the caller unchanged, and no framework is created.
            // Registration is tested first, so a name that is both registered and declared as a
            // fixture takes this path.
            const HRESULT loaded = LoadedExperts::instance().load(expertName);
            if (FAILED(loaded)) return loaded;
        } else if (!ItemStore::instance().declared(expertName)) {
            // Neither registered nor declared: the code COM itself uses for an unknown class.
            return REGDB_E_CLASSNOTREG;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return newFramework(framework);
}

// Goes to the item store alone; loaded experts are ended through standin_sysapi_unloadExpert or
// standin_sysapi_unloadExperts.
STANDIN_SYSAPI_API void standin_sysapi_reset() { ItemStore::instance().reset(); }

STANDIN_SYSAPI_API HRESULT standin_sysapi_declareExpert(const char16_t* expertName) {
    if (expertName == nullptr) return E_POINTER;
    try {
        ItemStore::instance().declare(expertName);
        return S_OK;
    } catch (const std::bad_alloc&) {
        // Callers come through a C interface and expect an HRESULT, so running out of memory is
        // reported as one, here and in the functions below.
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API HRESULT standin_sysapi_addItem(const char16_t* expertName, IvkSysPropertyBag* bag, ULONG* item) {
    if (expertName == nullptr || bag == nullptr) return E_POINTER;
    CQOComObject<CvkDynamicPropertyBag>* copy = nullptr;
    HRESULT result = CvkDynamicPropertyBag::create(&copy);
    if (FAILED(result)) return result;
    // The holder is made before the copying, so that the early return after a failed copy lets go
    // of the new bag.
    auto held = sysapicpp::ComPtr<IvkSysPropertyBag4>::share(copy);
    // A copy: later changes of the test's bag do not reach the item.
    if (FAILED(result = copy->copyFrom(bag))) return result;
    try {
        // The store takes over the holder. The number is written only after add succeeded, so on
        // E_OUTOFMEMORY *item keeps its old value.
        const ULONG number = ItemStore::instance().add(expertName, std::move(held));
        if (item != nullptr) *item = number;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API HRESULT standin_sysapi_setItemFlag(const char16_t* expertName, ULONG item, BOOL flag) {
    if (expertName == nullptr) return E_POINTER;
    try {
        // Any nonzero BOOL counts as true. An item the store does not accept is answered with
        // E_INVALIDARG.
        return ItemStore::instance().setFlag(expertName, item, flag != 0) ? S_OK : E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API HRESULT standin_sysapi_notifyHandler(const char16_t* path, ULONG kind, const char16_t* const* names,
                                                        ULONG count) {
    // Null names are allowed with a count of 0; the handler then receives an empty list.
    if (path == nullptr || (names == nullptr && count != 0)) return E_POINTER;
    try {
        const auto registration = ItemStore::instance().handler(path);
        if (!registration) return S_FALSE;
        auto list = std::make_unique<ItemNameVector>();
        // A null entry becomes an empty name, so the list always has count entries.
        for (ULONG i = 0; i < count; ++i) list->push_back(qo::dsc::StringBase(names[i] == nullptr ? u"" : names[i]));
        IvkSysEnumStringList* raw = nullptr;
        const HRESULT created = sysapicpp::createItemNameEnumerator(std::move(list), &raw);
        if (FAILED(created)) return created;
        // attach takes over the reference from the creation, which is released after the handler
        // has answered. A handler that keeps the enumerator longer needs its own AddRef.
        const auto enumerator = sysapicpp::ComPtr<IvkSysEnumStringList>::attach(raw);
        // Runs on the calling thread, and the handler's HRESULT becomes the result. An S_FALSE
        // from the handler therefore looks the same as no registration.
        return registration->handler->OnItemsChanged(registration->context, kind, enumerator.get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API void standin_sysapi_planAnswer(ULONG kind, ULONG count, HRESULT result) {
    ItemStore::instance().plan(kind, count, result);
}

STANDIN_SYSAPI_API ULONG standin_sysapi_callCount(ULONG kind) { return ItemStore::instance().calls(kind); }

// The same loading that qosysInstantiateFramework3 does for a registered expert, without creating
// a framework or consulting planned answers.
STANDIN_SYSAPI_API HRESULT standin_sysapi_loadExpert(const char16_t* expertName) {
    if (expertName == nullptr) return E_POINTER;
    try {
        return LoadedExperts::instance().load(expertName);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API HRESULT standin_sysapi_unloadExpert(const char16_t* expertName) {
    if (expertName == nullptr) return E_POINTER;
    try {
        return LoadedExperts::instance().unload(expertName);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API void standin_sysapi_unloadExperts() { LoadedExperts::instance().unloadAll(); }

STANDIN_SYSAPI_API HRESULT standin_sysapi_expertInterface(const char16_t* expertName, REFIID iid, void** out) {
    if (expertName == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
        // The local holder keeps the expert referenced during the query. QueryInterface adds the
        // caller's reference, and its failure for an unsupported iid is passed on.
        const auto expert = LoadedExperts::instance().expert(expertName);
        if (!expert) return E_UNEXPECTED;
        return expert->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The return type has no room for an error, so a null name, an expert that is not loaded and a
// lack of memory all read as 0.
STANDIN_SYSAPI_API ULONG standin_sysapi_notificationCount(const char16_t* expertName) {
    if (expertName == nullptr) return 0;
    try {
        const auto sink = LoadedExperts::instance().sink(expertName);
        return sink ? sink->count() : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

STANDIN_SYSAPI_API HRESULT standin_sysapi_waitNotification(const char16_t* expertName, ULONG index, ULONG timeoutMs,
                                                            ULONG* kind, BSTR* names) {
    if (expertName == nullptr || kind == nullptr || names == nullptr) return E_POINTER;
    *names = nullptr;
    try {
        const auto sink = LoadedExperts::instance().sink(expertName);
        if (!sink) return E_UNEXPECTED;
        standin::sysapi::Notification notification;
        // A timeout leaves *names null and *kind untouched; S_FALSE is a success code, so callers
        // must compare with S_OK.
        if (!sink->wait(index, timeoutMs, notification)) return S_FALSE;
        std::string joined;
        for (std::size_t i = 0; i < notification.names.size(); ++i) {
            // The separator goes between names only: "a" and "b" become "a\nb". No names and one
            // empty name both give an empty text.
            if (i != 0) joined += '\n';
            joined += notification.names[i];
        }
        const std::u16string wide = sysapicpp::toUtf16(joined);
        *names = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        // The kind is written only once the BSTR exists, so each failing path leaves the caller's
        // value alone.
        if (*names == nullptr) return E_OUTOFMEMORY;
        *kind = notification.kind;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
