/*
 * Loads the framework library on demand and hands out its two entry points. One mutex guards the
 * shared pair, which is stored only after both functions resolve, so a caller gets the complete
 * pair or an error code.
 */
#include "sysapicpp/sysapi_binding.h"

#include <mutex>

namespace sysapicpp {

namespace {

std::mutex bindingMutex;
SysapiEntryPoints bound;  // the library stays loaded: the framework objects outlive every caller

}  // namespace

DWORD bindSysapi(SysapiEntryPoints& out) noexcept {
    std::lock_guard<std::mutex> guard(bindingMutex);
    // Testing one pointer is enough, because the pair is only ever assigned or reset whole.
    if (bound.instantiate2 == nullptr) {
        HMODULE module = LoadLibraryW(u"qosysapi.dll");
        if (module == nullptr) return GetLastError();
        SysapiEntryPoints found;
        found.instantiate2 =
            reinterpret_cast<qosysInstantiateFramework2Function>(GetProcAddress(module, "qosysInstantiateFramework2"));
        found.instantiate3 =
            reinterpret_cast<qosysInstantiateFramework3Function>(GetProcAddress(module, "qosysInstantiateFramework3"));
        if (found.instantiate2 == nullptr || found.instantiate3 == nullptr) {
            // Read before FreeLibrary, which can change the last error. ERROR_SUCCESS is replaced,
            // since returning 0 would report a binding that was not made.
            DWORD error = GetLastError();
            if (error == ERROR_SUCCESS) error = ERROR_PROC_NOT_FOUND;
            FreeLibrary(module);
            return error;
        }
        bound = found;
    }
    out = bound;
    return ERROR_SUCCESS;
}

namespace testing {

void forgetSysapiBinding() noexcept {
    std::lock_guard<std::mutex> guard(bindingMutex);
    bound = SysapiEntryPoints();
}

}  // namespace testing

}  // namespace sysapicpp
