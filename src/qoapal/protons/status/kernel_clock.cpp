// Kernel readings of the clock calibration: time increment and performance-counter frequency
// from the kernel.
#include <wdm.h>

#include "dsc/clock.h"

namespace nQOAPAL000 {

bool readPlatformClock(std::uint32_t& timeIncrement100ns, std::uint64_t& counterFrequency) noexcept {
    LARGE_INTEGER frequency{};
    KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart <= 0) return false;
    timeIncrement100ns = KeQueryTimeIncrement();
    counterFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
    return true;
}

}  // namespace nQOAPAL000
