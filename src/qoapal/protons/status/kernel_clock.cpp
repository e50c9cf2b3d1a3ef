// Kernel form of the clock calibration: time increment and performance-counter frequency from
// the kernel. Plain globals as in the kernel; atomics keep concurrent calibrations well defined.
#include <wdm.h>

#include <atomic>

#include "dsc/clock.h"

namespace nQOAPAL000 {
namespace {

std::atomic<std::uint64_t> gSystemTimeIncrement{0};
std::atomic<std::uint64_t> gCounterPeriod{0};
std::atomic<bool> gCalibrated{false};

}  // namespace

bool calibrateClock() noexcept {
    LARGE_INTEGER frequency{};
    KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart <= 0) return false;
    const ClockCalibration c = clockCalibrationFrom(KeQueryTimeIncrement(), static_cast<std::uint64_t>(frequency.QuadPart));
    gSystemTimeIncrement.store(c.systemTimeIncrement, std::memory_order_relaxed);
    gCounterPeriod.store(c.counterPeriod, std::memory_order_relaxed);
    gCalibrated.store(true, std::memory_order_release);
    return true;
}

bool isClockCalibrated() noexcept { return gCalibrated.load(std::memory_order_acquire); }

ClockCalibration clockCalibration() noexcept {
    if (!isClockCalibrated()) calibrateClock();
    return ClockCalibration{gSystemTimeIncrement.load(std::memory_order_relaxed),
                            gCounterPeriod.load(std::memory_order_relaxed)};
}

}  // namespace nQOAPAL000
