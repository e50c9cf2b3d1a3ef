/*
 * Finds the run-time module for the calling thread and calls its functions by name through one
 * cache per function. Each bound call goes through resolveGWRTFunctionCached, which picks the
 * module, takes its key and then looks for a cache entry to use, claim or take over. The host
 * module and the TLS index are process-wide atomics written by the exported setters, and each
 * cache entry has its own lock, so threads with different run times can resolve at the same time.
 */
#include "qoswitchzr9/gwrt_binding.h"

#include <string>

#include "standin/modules.h"

namespace {

constinit std::atomic<HMODULE> gHostModule{nullptr};
// -1 means that no index was set and makes the lookup skip the TLS step; 0 counts as a real index.
constinit std::atomic<std::int32_t> gTlsIndex{-1};

}  // namespace

void SetGWRTModule(HMODULE module) { gHostModule.store(module); }
void SetGWRTTLSIndex(std::int32_t index) { gTlsIndex.store(index); }
void SetGWRTModuleHook() {}
// The alias names its target by symbol, which works because the header declares both functions
// extern "C"; a mangled name would not match the string.
void SetGWRTTLSIndexHook() __attribute__((alias("SetGWRTModuleHook")));

namespace qoswitchzr9 {

namespace {

void report(const std::string& text) noexcept {
    try {
        OutputDebugStringA(("Fatal Error: " + text + "\n").c_str());
    } catch (...) {
        OutputDebugStringA("Fatal Error\n");  // no memory for the text: the title alone
    }
}

bool exportsRuntimeMarker(HMODULE module) noexcept {
    return module != nullptr && (GetProcAddress(module, "gGWRTVersion") != nullptr ||
                                 GetProcAddress(module, "AZNewHandle") != nullptr);
}

// A null module counts as gone, so an empty entry can be reclaimed too. For other handles, the
// failure to get a file name is the sign that the module was unloaded.
bool moduleGone(HMODULE module) noexcept {
    char name[MAX_PATH];
    return module == nullptr || GetModuleFileNameA(module, name, MAX_PATH) == 0;
}

void* lookUp(HMODULE module, const char* name) noexcept {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

// Step 3 of the lookup: the first entry that fits decides. Null when all belong to other modules;
// sets `found` when an entry was taken (its address may still be null: no such function). Each
// entry is read, claimed or rebound whole under its own lock.
void* lookupEntries(GWRTFunctionRecord& record, HMODULE module, std::uint64_t key, bool& found) noexcept {
    for (GWRTCacheEntry& entry : record.entries) {
        void* address = nullptr;
        const bool taken = entry.update([&](GWRTBinding& binding) {
            const bool same = binding.module == module && binding.key == key;
            // Key 0 marks a free entry; the caller turns a zero key away first, so a bound entry
            // never looks free. One matching half is enough to take an entry: if it holds module A
            // with key 5, a search for B with key 5 or for A with key 7 binds it again, while B
            // with key 7 moves on to the next entry.
            const bool partly = binding.key != 0 && (binding.module == module || binding.key == key);
            if (!same && !partly && binding.key != 0) return false;
            // A null address is looked up again even on a full match, so an earlier miss is not
            // final.
            if (!same || binding.address == nullptr) {
                // A new claim, a module that changed its key, or a key now loaded under another
                // handle: bound again as a whole.
                binding = GWRTBinding{module, key, lookUp(module, record.name)};
            }
            address = binding.address;
            return true;
        });
        if (taken) {
            found = true;
            return address;
        }
    }
    return nullptr;
}

// Step 4: an entry whose module is no longer loaded is taken over.
void* reclaimEntry(GWRTFunctionRecord& record, HMODULE module, std::uint64_t key, bool& found) noexcept {
    for (GWRTCacheEntry& entry : record.entries) {
        void* address = nullptr;
        const bool taken = entry.update([&](GWRTBinding& binding) {
            // The test and the takeover share one lock, so of two threads that want the same dead
            // entry the second already sees the first one's module.
            if (!moduleGone(binding.module)) return false;
            binding = GWRTBinding{module, key, lookUp(module, record.name)};
            address = binding.address;
            return true;
        });
        if (taken) {
            found = true;
            return address;
        }
    }
    return nullptr;
}

// The empty braces leave the entries unbound; the string is the export name given to
// GetProcAddress.
GWRTFunctionRecord gLStrFromPtr{{}, "LStrFromPtr"};
GWRTFunctionRecord gGetLangStr{{}, "GetLangStr"};
GWRTFunctionRecord gPStrCmp{{}, "PStrCmp"};

}  // namespace

HMODULE findGWRTModuleWithTLS() noexcept {
    const std::int32_t index = gTlsIndex.load();
    if (index != -1) {
        // A thread that never stored a value reads null here and falls through to the process-wide
        // module.
        if (void* value = TlsGetValue(static_cast<DWORD>(index)); value != nullptr) return static_cast<HMODULE>(value);
    }
    if (HMODULE module = gHostModule.load(); module != nullptr) return module;
    if (HMODULE host = GetModuleHandleA(nullptr); exportsRuntimeMarker(host)) return host;
    // GetModuleHandleA adds no reference, so there is nothing to release, but the handle does not
    // keep the module loaded either.
    if (HMODULE module = GetModuleHandleA("gwrt.dll"); module != nullptr) return module;
    return GetModuleHandleA("gwffrt.dll");
}

std::uint64_t gwrtModuleKey(HMODULE module) noexcept { return standin_moduleImageVersionKey(module); }

void* resolveGWRTFunctionCached(GWRTFunctionRecord& record) noexcept {
    const HMODULE module = findGWRTModuleWithTLS();
    if (module == nullptr) {
        report("graphwellv.lib was not called from a Graphwell process.");
        return nullptr;
    }
    const std::uint64_t key = gwrtModuleKey(module);
    if (key == 0) {  // a handle of no loaded module: nothing can be resolved from it
        report(std::string("graphwellv.lib could not locate \"") + record.name + "\".");
        return nullptr;
    }
    bool found = false;
    void* address = lookupEntries(record, module, key, found);
    // Two threads with the same new module can both miss in the first pass. If one then reclaims
    // the last dead entry, the other finds nothing to reclaim, and the second lookup gives it the
    // entry just bound instead of a report that the cache is full.
    if (!found) address = reclaimEntry(record, module, key, found);
    if (!found) address = lookupEntries(record, module, key, found);
    if (!found) {
        report(std::string("graphwellv.lib was unable to locate a suitable location to resolve \"") + record.name +
               "\". This may happen when too many instances of Graphwell have been loaded into the same process.");
        return nullptr;
    }
    if (address == nullptr) report(std::string("graphwellv.lib could not locate \"") + record.name + "\".");
    return address;
}

MgErr LStrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes) noexcept {
    using Function = MgErr (*)(LStrHandle*, std::int32_t, const char*);
    auto function = reinterpret_cast<Function>(resolveGWRTFunctionCached(gLStrFromPtr));
    return function != nullptr ? function(out, length, bytes) : kRuntimeMissing;
}

// The run time's function returns nothing, so 0 is supplied here once it has been called.
std::int32_t GetLangStr(PStr buffer) noexcept {
    using Function = void (*)(PStr);
    auto function = reinterpret_cast<Function>(resolveGWRTFunctionCached(gGetLangStr));
    if (function == nullptr) return kRuntimeMissing;
    function(buffer);
    return 0;
}

// The failure value is nonzero, so a comparison that could not be made does not read as equal.
std::int32_t PStrCmp(ConstPStr left, ConstPStr right) noexcept {
    using Function = std::int32_t (*)(ConstPStr, ConstPStr);
    auto function = reinterpret_cast<Function>(resolveGWRTFunctionCached(gPStrCmp));
    return function != nullptr ? function(left, right) : kRuntimeMissing;
}

std::int32_t probeGraphwellLanguage() noexcept {
    // Asking for the module first keeps the probe silent without a run time; GetLangStr would
    // report the failure.
    if (findGWRTModuleWithTLS() == nullptr) return 0;
    std::uint8_t language[kGWRTLanguageBufferSize] = {};
    if (GetLangStr(language) != 0) return 0;
    static constexpr const char* kNames[] = {"French", "German", "Japanese", "Korean", "ChineseS"};
    for (std::int32_t i = 0; i < 5; ++i) {
        // PStrCmp takes counted strings, so "German" becomes the byte 6 and its six letters. The
        // longest names have eight letters, which with the length byte fit in 16.
        std::uint8_t counted[16] = {};
        const std::string_view name = kNames[i];
        counted[0] = static_cast<std::uint8_t>(name.size());
        for (size_t c = 0; c < name.size(); ++c) counted[c + 1] = static_cast<std::uint8_t>(name[c]);
        if (PStrCmp(language, counted) == 0) return i + 1;
    }
    return 0;
}

namespace testing {
GWRTFunctionRecord& lStrFromPtrRecord() noexcept { return gLStrFromPtr; }
// The records and both settings last as long as the process, so a test must clear all of them to
// start from the initial state.
void resetCaches() noexcept {
    for (GWRTFunctionRecord* record : {&gLStrFromPtr, &gGetLangStr, &gPStrCmp}) {
        for (GWRTCacheEntry& entry : record->entries) {
            entry.update([](GWRTBinding& binding) { binding = GWRTBinding{}; });
        }
    }
    gHostModule.store(nullptr);
    gTlsIndex.store(-1);
}
}  // namespace testing

}  // namespace qoswitchzr9
