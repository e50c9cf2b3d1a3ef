// Platform-free part of the clock calibration, shared by the library and the kernel driver.
#include "dsc/clock.h"

namespace nQOAPAL000 {

namespace {
constexpr std::uint64_t kPicosecondsPerSecond = 1'000'000'000'000ULL;
}  // namespace

ClockCalibration clockCalibrationFrom(std::uint32_t timeIncrement100ns, std::uint64_t counterFrequency) noexcept {
    ClockCalibration c;
    c.systemTimeIncrement = static_cast<std::uint64_t>(timeIncrement100ns) * 100;
    c.counterPeriod = counterFrequency == 0 ? 0 : kPicosecondsPerSecond / counterFrequency;
    return c;
}

}  // namespace nQOAPAL000
