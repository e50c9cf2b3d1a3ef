/*
 * Counts the relays driven at the same time and refuses to go past a limit. The count starts from
 * the relays whose state is nonzero, and a mutex guards each later change or read.
 */
#include "sass/power_usage_tracker.h"

#include <algorithm>

#include "qoerr/exception.h"

namespace sass {

PowerUsageTracker::PowerUsageTracker(std::uint64_t limit, const RelayStates& relayStates) noexcept
    : PowerUsageTracker(limit, static_cast<std::uint64_t>(std::count_if(relayStates.begin(), relayStates.end(),
                                                                         [](RelayState s) { return s != 0; }))) {}

void PowerUsageTracker::increment() {
    std::uint64_t limit = 0;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Test and increment share one lock, so two threads cannot both take the last slot.
        if (count_ < limit_) {
            ++count_;
            return;
        }
        // Copied so that the report is built after the lock is released. With limit 4 and count 4
        // it names 4 allowed and 5 attempted, and the count stays 4.
        limit = limit_;
    }
    // Reported under the unit name the error texts expect, not the source file name.
    qoerr::ErrorReport(kErrCannotExceedRelayDriveLimit, "vori_constants::ERR_CANNOT_EXCEED_RELAY_DRIVE_LIMIT",
                       qoerr::kDefaultComponent, "PowerUsageTracker", __LINE__)
        .usage("kUsageTypeSimultaneousRelayDriveLimit", limit)
        .usage("kUsageTypeSimultaneousRelaysAttemptedDriven", static_cast<std::uint64_t>(limit + 1))
        .raise();
}

void PowerUsageTracker::decrement() noexcept {
    const std::lock_guard<std::mutex> guard(lock_);
    // At zero the call does nothing, since the unsigned count would wrap to its largest value.
    if (count_ != 0) {
        --count_;
    }
}

std::uint64_t PowerUsageTracker::count() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

}  // namespace sass
