// The graphical environment's run time as the plug-in binds it: the host's module settings, the
// module lookup with the thread-local slot, and LStrFromPtr, GetLangStr and PStrCmp resolved by
// name per run-time module, with a cache of eight modules per function. Nothing is ever loaded.
// A call that finds no module, no cache entry or no function writes the reason to the debug output
// and returns kRuntimeMissing; the host process is never ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "gwrt.h"

#define QOSWITCHZR9_GWRT_EXPORT extern "C" __attribute__((visibility("default")))

QOSWITCHZR9_GWRT_EXPORT void SetGWRTModule(HMODULE module);
QOSWITCHZR9_GWRT_EXPORT void SetGWRTTLSIndex(std::int32_t index);
// One shared entry that does nothing, under both names.
QOSWITCHZR9_GWRT_EXPORT void SetGWRTModuleHook();
QOSWITCHZR9_GWRT_EXPORT void SetGWRTTLSIndexHook();

namespace qoswitchzr9 {

// Result of a bound call that found nothing to call (qoapalerr_resourceNotFound).
inline constexpr std::int32_t kRuntimeMissing = -52006;
inline constexpr int kGWRTCacheEntries = 8;

// What one cache entry binds: module, its key, and the function's address in it.
struct GWRTBinding {
    HMODULE module = nullptr;
    std::uint64_t key = 0;
    void* address = nullptr;
};

// One cache entry (all 0 at start). Its three values change only together, under its lock, so a
// thread never takes one module's address under another module's name.
class GWRTCacheEntry {
public:
    GWRTBinding read() const {
        std::lock_guard<std::mutex> guard(lock_);
        return binding_;
    }
    // Runs change(binding) under the entry's lock; answers what change answers.
    template <typename Change>
    auto update(Change&& change) {
        std::lock_guard<std::mutex> guard(lock_);
        return change(binding_);
    }

private:
    mutable std::mutex lock_;
    GWRTBinding binding_;
};

struct GWRTFunctionRecord {
    GWRTCacheEntry entries[kGWRTCacheEntries];
    const char* name;
};

// The thread's TLS slot, the module of SetGWRTModule, the executable when it exports
// "gGWRTVersion" or "AZNewHandle", "gwrt.dll", "gwffrt.dll" (only when already loaded); else null.
HMODULE findGWRTModuleWithTLS() noexcept;
// The function's address in the calling thread's run-time module, or nullptr (reason reported).
void* resolveGWRTFunctionCached(GWRTFunctionRecord& record) noexcept;
// The module key: the module's image-version word.
std::uint64_t gwrtModuleKey(HMODULE module) noexcept;

// The bound functions: arguments handed on unchanged.
MgErr LStrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes) noexcept;
// 0 when the buffer (kGWRTLanguageBufferSize bytes) was filled, kRuntimeMissing otherwise.
std::int32_t GetLangStr(PStr buffer) noexcept;
std::int32_t PStrCmp(ConstPStr left, ConstPStr right) noexcept;

// The graphical environment's user-interface language: 1 French, 2 German, 3 Japanese, 4 Korean,
// 5 Simplified Chinese; 0 for anything else and when the process has no run time.
std::int32_t probeGraphwellLanguage() noexcept;

namespace testing {
// The records of the three bound functions, for tests of the cache.
GWRTFunctionRecord& lStrFromPtrRecord() noexcept;
void resetCaches() noexcept;
}  // namespace testing

}  // namespace qoswitchzr9
