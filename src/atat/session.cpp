/*
 * Implements the session's counting steps on plain integers and a blocking wait until at most one
 * reference is left. The wait polls the count and writes a trace line about every five seconds
 * while other holders remain.
 */
#include "atat/session.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "qoapal/debug_print.h"

namespace atat {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr unsigned kPollsPerWarning = 1000;
}  // namespace

std::uint32_t atomicIncrement(std::uint32_t& counter) noexcept {
    return std::atomic_ref<std::uint32_t>(counter).fetch_add(1, std::memory_order_acq_rel) + 1;
}

// fetch_sub returns the old value, so the subtraction gives the new one: 1 becomes 0.
std::uint32_t atomicDecrement(std::uint32_t& counter) noexcept {
    return std::atomic_ref<std::uint32_t>(counter).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

std::uint32_t Session::getRefCount() const noexcept {
    // Read plainly by the waiter; writers only ever use the interlocked operations.
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(refCount_)).load(std::memory_order_acquire);
}

void Session::waitUntilRefCountIsOne() {
    unsigned polls = 0;
    while (getRefCount() > 1) {
        std::this_thread::sleep_for(kPollInterval);
        // The 1001st poll writes the line; clearing the counter lets the warning repeat.
        if (++polls > kPollsPerWarning) {
            static constexpr nQOAPAL000::tSourceLocation kWhere{"Session", 53, "\n"};
            qosdbg_printLocatedAtLevel(nQOAPAL000::kTraceLevelSetup, kWhere, "%s",
                                       "Session::waitUntilRefCountIsOne - Seemingly stuck.");
            polls = 0;
        }
    }
}

}  // namespace atat
