// The framework library, bound on the first call of either entry point.
#pragma once

#include <qosysapi.h>

namespace sysapicpp {

struct SysapiEntryPoints {
    qosysInstantiateFramework2Function instantiate2 = nullptr;
    qosysInstantiateFramework3Function instantiate3 = nullptr;
};

// Loads "qosysapi.dll" and resolves both entry points once per process. A missing library or entry
// point answers the loader's Win32 error (nothing is kept, so the next call tries again); 0 on success.
DWORD bindSysapi(SysapiEntryPoints& out) noexcept;

namespace testing {
// Forgets the binding (the library stays loaded), so that the next call loads it again.
void forgetSysapiBinding() noexcept;
}  // namespace testing

}  // namespace sysapicpp
