/*
 * Finds the module that holds the run time, asking afresh on each call, so a module loaded or
 * named later is picked up.
 */
#include "gwdataconv/runtime_module.h"

#include <atomic>

namespace {

// Null means that the host has named no module.
constinit std::atomic<HMODULE> gHostRuntimeModule{nullptr};

bool exportsRuntime(HMODULE module) noexcept {
    return module != nullptr &&
           (GetProcAddress(module, "gGWRTVersion") != nullptr || GetProcAddress(module, "AZNewHandle") != nullptr);
}

}  // namespace

extern "C" void SetGWRTModule(HMODULE module) { gHostRuntimeModule.store(module, std::memory_order_release); }

namespace gwdataconv {

HMODULE findRuntimeModule() noexcept {
    if (HMODULE module = gHostRuntimeModule.load(std::memory_order_acquire); module != nullptr) return module;
    // A null name yields the program's own module, accepted only if it exports a run-time name.
    if (HMODULE host = GetModuleHandleA(nullptr); exportsRuntime(host)) return host;
    if (HMODULE module = GetModuleHandleA("gwrt.dll"); module != nullptr) return module;
    return GetModuleHandleA("gwffrt.dll");
}

}  // namespace gwdataconv
