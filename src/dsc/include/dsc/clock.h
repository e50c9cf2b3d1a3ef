// One-time calibration of the clocks that time relay settling.
#pragma once

#include <cstdint>

namespace nQOAPAL000 {

// Unit codes shared with the time conversions: factor 1000 between neighbours up to seconds.
enum TimeUnit : std::int32_t {
    kPicoseconds = 0,
    kNanoseconds = 1,
    kMicroseconds = 2,
    kMilliseconds = 3,
    kSeconds = 4,
    kMinutes = 5,
};

struct ClockCalibration {
    std::uint64_t systemTimeIncrement = 0;  // nanoseconds (kNanoseconds)
    std::uint64_t counterPeriod = 0;        // picoseconds (kPicoseconds)
};

// The calibration from the raw platform values: increment in 100-ns units, counter frequency in
// Hz. A frequency of 0 gives a period of 0 rather than dividing by zero.
ClockCalibration clockCalibrationFrom(std::uint32_t timeIncrement100ns, std::uint64_t counterFrequency) noexcept;

// The raw platform values, read by each side's own services (user mode: GetSystemTimeAdjustment
// and QueryPerformanceFrequency; kernel: KeQueryTimeIncrement and KeQueryPerformanceCounter).
// False when the platform could not report them.
bool readPlatformClock(std::uint32_t& timeIncrement100ns, std::uint64_t& counterFrequency) noexcept;

// Reads the platform values, stores the process-wide calibration and sets the calibrated flag.
// Returns false (flag left clear) when the platform could not report them. Safe to call from
// several threads; repeated calls store the same values.
bool calibrateClock() noexcept;

bool isClockCalibrated() noexcept;

// The stored values, calibrating first when the flag is clear.
ClockCalibration clockCalibration() noexcept;

}  // namespace nQOAPAL000
