// Run-time loading of the IVI engine ("qoivi.dll", else "ivi.dll"). Every binding function (the
// Ivi_* functions of this component) calls load() first; a failed load is never remembered, so
// the next call tries again.
#pragma once

#include <atomic>
#include <cstdint>

namespace hxivi {

inline constexpr int32_t kEngineUnavailable = static_cast<int32_t>(0xBFFA0000);
inline constexpr int32_t kEngineFunctionMissing = static_cast<int32_t>(0xBFFA0009);
inline constexpr const char* kEngineUnavailableMessage = "Unable to load IVI Engine (ivi.dll)";

class IviEngineBinding {
public:
    // 0 once the engine is loaded and every entry point resolved, else kEngineUnavailable (no
    // library, or its lock could not be made) or kEngineFunctionMissing (a required name absent).
    static int32_t load() noexcept {
        if (loaded_.load(std::memory_order_acquire) != 0) return 0;
        return loadSlow();
    }

    // Engine libraries opened by load attempts so far (each failed attempt that opened a
    // library counts, as does the one that succeeded).
    static uint32_t librariesOpened() noexcept;

private:
    static int32_t loadSlow() noexcept;

    // Stored with release order after the last cell; never cleared.
    static std::atomic<uint32_t> loaded_;
};

}  // namespace hxivi
