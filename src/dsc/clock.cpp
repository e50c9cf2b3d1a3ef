#include "dsc/clock.h"

#include <windows.h>

#include <atomic>

namespace nQOAPAL000 {
namespace {

// Process-wide; written with release order before the flag so readers that see the flag see
// the values.
std::atomic<std::uint64_t> gSystemTimeIncrement{0};
std::atomic<std::uint64_t> gCounterPeriod{0};
std::atomic<bool> gCalibrated{false};

}  // namespace

bool calibrateClock() noexcept {
    DWORD adjustment = 0;
    DWORD increment = 0;
    BOOL adjustmentDisabled = FALSE;
    LARGE_INTEGER frequency{};
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &adjustmentDisabled) ||
        !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        return false;
    }
    const ClockCalibration c = clockCalibrationFrom(increment, static_cast<std::uint64_t>(frequency.QuadPart));
    gSystemTimeIncrement.store(c.systemTimeIncrement, std::memory_order_relaxed);
    gCounterPeriod.store(c.counterPeriod, std::memory_order_relaxed);
    gCalibrated.store(true, std::memory_order_release);
    return true;
}

bool isClockCalibrated() noexcept {
    return gCalibrated.load(std::memory_order_acquire);
}

ClockCalibration clockCalibration() noexcept {
    if (!isClockCalibrated()) {
        calibrateClock();
    }
    return ClockCalibration{gSystemTimeIncrement.load(std::memory_order_relaxed),
                            gCounterPeriod.load(std::memory_order_relaxed)};
}

}  // namespace nQOAPAL000
