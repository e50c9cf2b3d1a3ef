// The high-resolution stopwatch of the settle wait, on the platform's performance counter.
#pragma once

#include <cstdint>

namespace sass {

class SettleStopwatch {
public:
    SettleStopwatch();
    // Counter ticks for a number of milliseconds, saturating.
    std::uint64_t ticksOf(std::uint64_t milliseconds) const;
    std::uint64_t elapsedTicks() const;
    std::uint64_t elapsedMilliseconds() const;

private:
    std::uint64_t periodPicoseconds_;
    std::uint64_t start_;
};

// Sleeps until the given milliseconds (plus one counter tick) have passed: whole milliseconds
// while at least one is left, a yield below that.
void sleepMilliseconds(std::uint32_t milliseconds);

}  // namespace sass
