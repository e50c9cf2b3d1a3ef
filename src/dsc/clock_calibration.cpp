// Platform-free part of the clock calibration, shared by the library and the kernel driver.
#include <atomic>

#include "dsc/clock.h"

namespace nQOAPAL000 {

namespace {

constexpr std::uint64_t kPicosecondsPerSecond = 1'000'000'000'000ULL;

// Process-wide; written with release order before the flag so readers that see the flag see
// the values.
std::atomic<std::uint64_t> gSystemTimeIncrement{0};
std::atomic<std::uint64_t> gCounterPeriod{0};
std::atomic<bool> gCalibrated{false};

}  // namespace

ClockCalibration clockCalibrationFrom(std::uint32_t timeIncrement100ns, std::uint64_t counterFrequency) noexcept {
    ClockCalibration c;
    c.systemTimeIncrement = static_cast<std::uint64_t>(timeIncrement100ns) * 100;
    c.counterPeriod = counterFrequency == 0 ? 0 : kPicosecondsPerSecond / counterFrequency;
    return c;
}

bool calibrateClock() noexcept {
    std::uint32_t increment = 0;
    std::uint64_t frequency = 0;
    if (!readPlatformClock(increment, frequency)) return false;
    const ClockCalibration c = clockCalibrationFrom(increment, frequency);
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
