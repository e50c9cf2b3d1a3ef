// A run-time function bound by name on its first call. A missing run time or function is reported
// on the debug output and the call returns kRuntimeMissing; the slot stays empty, so a later call
// tries again (e.g. after SetGWRTModule).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gwdataconv/runtime_functions.h"
#include "gwdataconv/runtime_module.h"

namespace gwdataconv {

using ModuleFinder = HMODULE (*)() noexcept;

// The address of name in the module finder returns; nullptr after writing the reason
// ("graphwell.lib was not called from a Graphwell process." or
// "graphwell.lib could not locate "name".") to the debug output.
FARPROC resolveRuntimeFunction(const char* name, ModuleFinder finder) noexcept;

template <typename... Args>
class BoundFunction {
public:
    using Function = std::int32_t (*)(Args...);

    constexpr explicit BoundFunction(const char* name, ModuleFinder finder = &findRuntimeModule) noexcept
        : name_(name), finder_(finder) {}
    BoundFunction(const BoundFunction&) = delete;
    BoundFunction& operator=(const BoundFunction&) = delete;

    // Calls the run-time function with the arguments unchanged, or returns kRuntimeMissing.
    std::int32_t operator()(Args... args) const noexcept {
        const Function function = address();
        return function != nullptr ? function(args...) : kRuntimeMissing;
    }

    // Bound address, resolving it first when needed; nullptr when it cannot be found.
    Function address() const noexcept {
        Function function = slot_.load(std::memory_order_acquire);
        if (function != nullptr) return function;
        const auto resolved = reinterpret_cast<Function>(resolveRuntimeFunction(name_, finder_));
        if (resolved == nullptr) return nullptr;
        // The first store wins; a thread that lost the race calls what the winner stored.
        Function expected = nullptr;
        return slot_.compare_exchange_strong(expected, resolved, std::memory_order_acq_rel,
                                             std::memory_order_acquire)
                   ? resolved
                   : expected;
    }

    bool isBound() const noexcept { return slot_.load(std::memory_order_acquire) != nullptr; }
    const char* name() const noexcept { return name_; }

private:
    const char* name_;
    ModuleFinder finder_;
    mutable std::atomic<Function> slot_{nullptr};
};

}  // namespace gwdataconv
