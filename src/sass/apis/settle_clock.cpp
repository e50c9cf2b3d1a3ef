/*
 * Measures time as performance-counter ticks since a stopwatch was built, converting through a
 * tick period in picoseconds that is fixed at construction.
 */
#include "settle_clock.h"

#include <windows.h>

#include <limits>

#include "dsc/clock.h"
#include "sass/time_units.h"

namespace sass {
namespace {

std::uint64_t counterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart);
}

}  // namespace

SettleStopwatch::SettleStopwatch()
    // A platform that reports no counter frequency is timed in nanosecond ticks.
    : periodPicoseconds_(nQOAPAL000::clockCalibration().counterPeriod != 0 ? nQOAPAL000::clockCalibration().counterPeriod
                                                                           : 1000u),
      start_(counterNow()) {}

std::uint64_t SettleStopwatch::ticksOf(std::uint64_t milliseconds) const {
    // The division truncates. With the fallback period of 1000, 1 ms is 10^9 picoseconds and gives
    // 1,000,000 ticks.
    return convertTimeUnits(milliseconds, kTimeMilliseconds, kTimePicoseconds) / periodPicoseconds_;
}

std::uint64_t SettleStopwatch::elapsedTicks() const {
    const std::uint64_t now = counterNow();
    // A reading below the start counts as no time, not as a wrapped, huge interval.
    return now >= start_ ? now - start_ : 0;
}

std::uint64_t SettleStopwatch::elapsedMilliseconds() const {
    const std::uint64_t ticks = elapsedTicks();
    // Checked by division first, because the multiplication below would wrap silently.
    if (ticks > std::numeric_limits<std::uint64_t>::max() / periodPicoseconds_) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return convertTimeUnits(ticks * periodPicoseconds_, kTimePicoseconds, kTimeMilliseconds);
}

void sleepMilliseconds(std::uint32_t milliseconds) {
    const SettleStopwatch stopwatch;
    const std::uint64_t deadline = stopwatch.ticksOf(milliseconds) + 1;
    // The loop rechecks the counter because Sleep may return slightly before the requested time.
    while (stopwatch.elapsedTicks() < deadline) {
        const std::uint64_t elapsed = stopwatch.elapsedMilliseconds();
        Sleep(elapsed < milliseconds ? static_cast<DWORD>(milliseconds - elapsed) : 0);
    }
}

}  // namespace sass
