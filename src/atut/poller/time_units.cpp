/*
 * Converts a duration one unit step at a time, dividing towards larger units and multiplying
 * towards smaller ones.
 */
#include "atut/poller/time_units.h"

#include <limits>

namespace atut::poller {
namespace {

// The factor between a unit and the next larger one.
constexpr std::uint64_t stepFactor(std::int32_t unit) noexcept { return unit >= kSeconds ? 60u : 1000u; }
constexpr std::int32_t clampUnit(std::int32_t unit) noexcept {
  return unit < kPicoseconds ? kPicoseconds : unit > kHours ? kHours : unit;
}

}  // namespace

std::uint64_t convertTimeUnits(std::uint64_t value, std::int32_t fromUnit, std::int32_t toUnit) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  fromUnit = clampUnit(fromUnit);
  toUnit = clampUnit(toUnit);
  for (std::int32_t unit = fromUnit; unit < toUnit; ++unit) value /= stepFactor(unit);
  for (std::int32_t unit = fromUnit; unit > toUnit; --unit) {
    // Going down, the factor belongs to the smaller unit: 3 h become 180 min, then 10'800 s.
    const std::uint64_t factor = stepFactor(unit - 1);
    // Tested before multiplying, because a wrapped product could look valid.
    if (value > kMax / factor) return kMax;
    value *= factor;
  }
  return value;
}

}  // namespace atut::poller
