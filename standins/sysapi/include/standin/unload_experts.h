// For code that does not link the framework stand-in (the test and benchmark support): unloads the
// experts of libqosysapi.so when this process loaded it, so that their threads, which watch folders
// of the machine root and write into it, end before that root is removed.
#pragma once

#include <dlfcn.h>

namespace standin::sysapi {

inline void unloadExpertsIfLoaded() {
    void* framework = ::dlopen("libqosysapi.so", RTLD_LAZY | RTLD_NOLOAD);
    if (framework == nullptr) return;
    if (auto* unload = reinterpret_cast<void (*)()>(::dlsym(framework, "standin_sysapi_unloadExperts"))) unload();
    ::dlclose(framework);
}

}  // namespace standin::sysapi
