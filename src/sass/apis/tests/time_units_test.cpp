/*
 * Checks convertTimeUnits with a table of conversions in both directions, then at the limit of 64
 * bits and with unit numbers outside 0 (picoseconds) to 6 (hours).
 */
#include <gtest/gtest.h>
#include <sass/time_units.h>

#include <cstdint>

#include "zr9_report.h"

namespace {

TEST(TimeUnits, ConvertsOneUnitAtATime) {
    struct Case {
        std::uint64_t value;
        std::int32_t from;
        std::int32_t to;
        std::uint64_t expected;
    };
    // Going to a larger unit cuts the remainder: 119 seconds give 1 minute.
    const Case cases[] = {
        {1, 6, 0, 3600000000000000ull},  // an hour in picoseconds
        {3, 3, 2, 3000},
        {2500, 3, 4, 2},
        {2, 6, 4, 7200},
        {119, 4, 5, 1},
        {59999, 2, 3, 59},
        {42, 3, 3, 42},
        {0xFFFFFFFFFFFFFFFFull, 0, 6, 5124},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sass::convertTimeUnits(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << "->" << c.to;
    }
}

TEST(TimeUnits, OverflowSaturatesAndUnknownUnitsFail) {
    // 5124 hours still fit in 64 bits as picoseconds; 5125 do not.
    EXPECT_EQ(sass::convertTimeUnits(5125, 6, 0), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(sass::convertTimeUnits(0xFFFFFFFFFFFFFFFFull, 1, 0), 0xFFFFFFFFFFFFFFFFull);
    // The largest nanosecond value whose product with 1000 fits, so it must not saturate.
    EXPECT_EQ(sass::convertTimeUnits(18446744073709551ull, 1, 0), 18446744073709551000ull);
    // One unit past each end, one as source and one as target, so both checks are exercised.
    for (const auto& units : {std::pair{7, 0}, std::pair{0, -1}}) {
        const auto report = zr9report::raised([&] { sass::convertTimeUnits(1, units.first, units.second); });
        EXPECT_EQ(report.code, zr9report::code(0xBFFA0010u));
    }
}

}  // namespace
