// User-mode readings of the clock calibration.
#include "dsc/clock.h"

#include <windows.h>

namespace nQOAPAL000 {

bool readPlatformClock(std::uint32_t& timeIncrement100ns, std::uint64_t& counterFrequency) noexcept {
    DWORD adjustment = 0;
    DWORD increment = 0;
    BOOL adjustmentDisabled = FALSE;
    LARGE_INTEGER frequency{};
    // The frequency must be positive because it is cast to unsigned below and later used as a
    // divisor.
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &adjustmentDisabled) ||
        !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        return false;
    }
    // Outputs are written only after both queries succeed, so a false return leaves the caller's
    // values untouched.
    timeIncrement100ns = increment;
    counterFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
    return true;
}

}  // namespace nQOAPAL000
