// The framework library's entry points and its test control.
#include <new>

#include "framework_object.h"
#include "item_store.h"
#include "standin/sysapi_control.h"
#include "sysapicpp/dynamic_property_bag.h"

using standin::sysapi::ItemStore;

namespace {

HRESULT newFramework(IvkSysFramework** out) {
    auto* framework = new (std::nothrow) CQOComObject<standin::sysapi::Framework>();
    if (framework == nullptr) return E_OUTOFMEMORY;
    return framework->QueryInterface(IID_IvkSysFramework, reinterpret_cast<void**>(out));
}

}  // namespace

STANDIN_SYSAPI_API HRESULT qosysInstantiateFramework2(ULONG version, ULONG flags, IvkSysFramework** framework) {
    if (framework == nullptr) return E_POINTER;
    *framework = nullptr;
    if (const auto planned = ItemStore::instance().call(kStandinSysapiInstantiation)) return *planned;
    if (version != 1 || flags != 0) return E_INVALIDARG;
    return newFramework(framework);
}

STANDIN_SYSAPI_API HRESULT qosysInstantiateFramework3(ULONG version, ULONG flags, ULONG kind, const OLECHAR* expertName,
                                                      IvkSysFramework** framework) {
    if (framework == nullptr) return E_POINTER;
    *framework = nullptr;
    if (const auto planned = ItemStore::instance().call(kStandinSysapiInstantiation)) return *planned;
    if (version != 1 || flags != 0 || kind != 2 || expertName == nullptr) return E_INVALIDARG;
    try {
        if (!ItemStore::instance().declared(expertName)) return REGDB_E_CLASSNOTREG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return newFramework(framework);
}

STANDIN_SYSAPI_API void standin_sysapi_reset() { ItemStore::instance().reset(); }

STANDIN_SYSAPI_API HRESULT standin_sysapi_declareExpert(const char16_t* expertName) {
    if (expertName == nullptr) return E_POINTER;
    try {
        ItemStore::instance().declare(expertName);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API HRESULT standin_sysapi_addItem(const char16_t* expertName, IvkSysPropertyBag* bag, ULONG* item) {
    if (expertName == nullptr || bag == nullptr) return E_POINTER;
    CQOComObject<CvkDynamicPropertyBag>* copy = nullptr;
    HRESULT result = CvkDynamicPropertyBag::create(&copy);
    if (FAILED(result)) return result;
    auto held = sysapicpp::ComPtr<IvkSysPropertyBag4>::share(copy);
    // A copy: later changes of the test's bag do not reach the item.
    if (FAILED(result = copy->copyFrom(bag))) return result;
    try {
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
        return ItemStore::instance().setFlag(expertName, item, flag != 0) ? S_OK : E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STANDIN_SYSAPI_API void standin_sysapi_planAnswer(ULONG kind, ULONG count, HRESULT result) {
    ItemStore::instance().plan(kind, count, result);
}

STANDIN_SYSAPI_API ULONG standin_sysapi_callCount(ULONG kind) { return ItemStore::instance().calls(kind); }
