// Durations between the driver's time-unit codes (0 ps, 1 ns, 2 us, 3 ms, 4 s, 5 min, 6 h).
#pragma once

#include <cstdint>

namespace atut::poller {

enum TimeUnit : std::int32_t {
  kPicoseconds = 0,
  kNanoseconds = 1,
  kMicroseconds = 2,
  kMilliseconds = 3,
  kSeconds = 4,
  kMinutes = 5,
  kHours = 6,
};

// Factor 1000 per step up to seconds, 60 above; towards a larger unit it truncates. Towards a
// smaller unit it saturates at the largest u64, so a huge time-out never turns into a short one.
// Codes outside 0 to 6 are clamped into that range.
std::uint64_t convertTimeUnits(std::uint64_t value, std::int32_t fromUnit, std::int32_t toUnit) noexcept;

}  // namespace atut::poller
