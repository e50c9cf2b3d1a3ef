// Test helpers: the stand-in run time reached by name, as the library reaches it, and a capture of
// the debug output.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gwrt.h"
#include "qoerr/exception.h"
#include "qoerr/json_details.h"

namespace gwtest {

struct Runtime {
    HMODULE module = nullptr;
    MgErr (*lstrFromPtr)(LStrHandle*, std::int32_t, const char*) = nullptr;
    MgErr (*disposeHandle)(void*) = nullptr;
    std::uint64_t (*liveHandleCount)() = nullptr;

    // Loads "gwrt.dll" (kept loaded for the process).
    static const Runtime& load() {
        static const Runtime runtime = [] {
            Runtime r;
            r.module = LoadLibraryA("gwrt.dll");
            if (r.module != nullptr) {
                r.lstrFromPtr = reinterpret_cast<decltype(r.lstrFromPtr)>(GetProcAddress(r.module, "LStrFromPtr"));
                r.disposeHandle = reinterpret_cast<decltype(r.disposeHandle)>(GetProcAddress(r.module, "DSDisposeHandle"));
                r.liveHandleCount =
                    reinterpret_cast<decltype(r.liveHandleCount)>(GetProcAddress(r.module, "GWRTStandinLiveHandleCount"));
            }
            return r;
        }();
        return runtime;
    }

    LStrHandle make(const std::string& bytes) const {
        LStrHandle handle = nullptr;
        lstrFromPtr(&handle, static_cast<std::int32_t>(bytes.size()), bytes.data());
        return handle;
    }
};

// The bytes of a counted string, "<none>" without a handle or block.
inline std::string bytesOf(LStrHandle handle) {
    if (handle == nullptr || *handle == nullptr) return "<none>";
    const auto* block = reinterpret_cast<const char*>(*handle);
    return std::string(block + offsetof(LStr, str), static_cast<std::size_t>((*handle)->cnt));
}

// A string member of the root object of JSON details, "" when absent.
inline std::string member(const char* json, const char* key) {
    const char* value = json != nullptr ? qoerr::jsonFindKey(json, key) : nullptr;
    qoerr::JsonValue parsed;
    if (value == nullptr || qoerr::jsonParseValue(value, &parsed) == nullptr) return "";
    if (parsed.kind == qoerr::JsonKind::String) return std::string(parsed.begin + 1, parsed.end - 1);
    return std::string(parsed.begin, parsed.end);
}

// Collects debug output lines while alive.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    void (*previous_)(const char*);
};

}  // namespace gwtest
