#include <gtest/gtest.h>

#include <cstdint>

#include "atut/poller/time_units.h"

namespace {

using atut::poller::convertTimeUnits;

TEST(TimeUnits, ConvertsByTheUnitTable) {
  struct Case {
    std::uint64_t value;
    std::int32_t from, to;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {1500, 3, 4, 1},                   // truncated towards the larger unit
      {2, 5, 3, 120'000},                // minutes to milliseconds
      {200, 3, 1, 200'000'000},          // milliseconds to nanoseconds
      {7, 2, 2, 7},                      // equal units unchanged
      {0xFFFFFFFFFFFFFFFFull, 0, 0, 0xFFFFFFFFFFFFFFFFull},
      {3, 6, 4, 10'800},                 // hours to seconds: 60 per step above seconds
      {999'999, 0, 2, 0},                // below one microsecond
      {1, 6, 0, 3'600'000'000'000'000ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertTimeUnits(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << "->" << c.to;
  }
}

TEST(TimeUnits, SaturatesInsteadOfWrappingTowardsSmallerUnits) {
  // 5125 h is about 1.8e19 ps: past 2^64, so it must not come back as a short time.
  EXPECT_EQ(convertTimeUnits(5125, 6, 0), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(convertTimeUnits(0xFFFFFFFFFFFFFFFFull, 2, 1), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(convertTimeUnits(18446744073709551ull, 1, 0), 18446744073709551000ull) << "the largest that still fits";
}

}  // namespace
