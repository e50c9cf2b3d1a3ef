// Durations between the time-unit codes of the settle waits.
#pragma once

#include <cstdint>

namespace sass {

enum TimeUnitCode : std::int32_t {
    kTimePicoseconds = 0,
    kTimeNanoseconds = 1,
    kTimeMicroseconds = 2,
    kTimeMilliseconds = 3,
    kTimeSeconds = 4,
    kTimeMinutes = 5,
    kTimeHours = 6,
};

// Steps one unit at a time (factor 1000 up to seconds, 60 above), truncating towards zero when
// going to a larger unit. A result too large for 64 bits saturates at 0xFFFFFFFFFFFFFFFF; a unit
// code outside 0 to 6 fails with 0xBFFA0010.
std::uint64_t convertTimeUnits(std::uint64_t value, std::int32_t fromUnit, std::int32_t toUnit);

}  // namespace sass
