// The expert library's only export.
#include <exception>
#include <new>

#include "qoswitch_sae/expert_component.h"

// The reference added here belongs to the caller, who must release it. The nothrow new covers the
// object's own allocation, while the bad_alloc handler covers those made in its constructor.
// Failures become result codes because C callers cannot catch exceptions.
extern "C" __attribute__((visibility("default"))) HRESULT createQoswitchSystemAPIExpert(void** out) {
    if (out == nullptr) return E_POINTER;
    try {
        *out = nullptr;
        auto* object = new (std::nothrow) qoswitch_sae::ExpertComponent();
        if (object == nullptr) return E_OUTOFMEMORY;
        object->AddRef();
        *out = static_cast<IvkSysExpert2*>(object);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}
