/*
 * Checks the 128-bit fixed-point arithmetic and the conversions between AbsTime, which counts
 * seconds from 1904 with a 64-bit binary fraction, and doubles, unit counts, time_t and calendar
 * fields. Results are compared exactly, bit for bit in both words. Functions that report through a
 * status keep an error that is already there, so the tests set it back to 0 before they expect a
 * new one. Calendar tests set TZ for their own scope, which keeps the host's zone out of the
 * results.
 */
#include "dsc/abs_time_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "dsc/exceptions.h"

namespace {

using qo::dsc::AbsTime;
using qo::dsc::Int128;
using qo::dsc::TimeUnit;

// The top bit of the low word, 2^63 / 2^64 = 0.5. Negative values are two's complement over both
// words, so the fraction always adds upwards: {kHalf, -3} is -3 + 0.5 = -2.5.
constexpr std::uint64_t kHalf = 0x8000000000000000ULL;
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// Sets TZ for one scope and restores the previous value.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The text is copied because the later setenv may invalidate the pointer from getenv. If
        // TZ was not set, previous_ stays empty and the destructor removes the variable instead of
        // leaving an empty one.
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would restore TZ a second time, possibly in the middle of another scope.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(Int128Arithmetic, NegateAndShift) {
    // {1, 0} is 2^-64, the smallest step; its negative has all 128 bits set.
    Int128 value{1, 0};
    Int128::negate(value);
    EXPECT_EQ(value, (Int128{~0ULL, -1}));
    Int128::negate(value);
    EXPECT_EQ(value, (Int128{1, 0}));

    struct Case {
        Int128 in;
        std::int32_t count;
        bool arithmetic;
        Int128 out;
    };
    // A right shift of {0, -2} by 64 moves the high word into the low one, and the arithmetic flag
    // decides whether -1 or 0 fills the gap. From 128 on only the fill is left. A left shift by
    // 127 puts the lowest bit into the sign, which gives kMin64.
    const Case cases[] = {
        {{0, -2}, 64, true, {~0ULL - 1, -1}},
        {{0, -2}, 64, false, {0xFFFFFFFFFFFFFFFEULL, 0}},
        {{0, -2}, 1, true, {0, -1}},
        {{0, -2}, 128, true, {~0ULL, -1}},
        {{0, -2}, 128, false, {0, 0}},
        {{5, 0}, 500, true, {0, 0}},
        {{1, 0}, -64, true, {0, 1}},
        {{1, 0}, -127, false, {0, kMin64}},
        {{1, 0}, -128, false, {0, 0}},
        {{3, 7}, 0, true, {3, 7}},
    };
    for (const auto& c : cases) {
        Int128 v = c.in;
        Int128::shift(v, c.count, c.arithmetic);
        EXPECT_EQ(v, c.out) << c.count << " " << c.arithmetic;
    }
}

TEST(Int128Arithmetic, FixedPointMultiplyRoundsAndKeepsSign) {
    // 1.5 x 2.5 = 3.75
    Int128 a{kHalf, 1};
    Int128::multiplyFixed(a, Int128{kHalf, 2});
    EXPECT_EQ(a, (Int128{0xC000000000000000ULL, 3}));
    // -1.5 x 2 = -3
    a = Int128{kHalf, -2};
    Int128::multiplyFixed(a, Int128{0, 2});
    EXPECT_EQ(a, (Int128{0, -3}));
    // 2^-64 x 0.5: the dropped half rounds up (away from zero), also for a negative product.
    a = Int128{1, 0};
    Int128::multiplyFixed(a, Int128{kHalf, 0});
    EXPECT_EQ(a, (Int128{1, 0}));
    a = Int128{~0ULL, -1};  // -2^-64
    Int128::multiplyFixed(a, Int128{kHalf, 0});
    EXPECT_EQ(a, (Int128{~0ULL, -1}));
    // Unsigned: the high words multiply into the high word.
    a = Int128{0, 3};
    Int128::multiplyFixedUnsigned(a, Int128{0, 5});
    EXPECT_EQ(a, (Int128{0, 15}));
}

TEST(Int128Arithmetic, FixedPointDivision) {
    Int128 remainder{};
    // 7 / 2 = 3.5, nothing left over.
    EXPECT_EQ(Int128::divideFixed(Int128{0, 7}, Int128{0, 2}, &remainder), (Int128{kHalf, 3}));
    EXPECT_EQ(remainder, (Int128{}));
    // 1 / 3 truncates; the remainder is what the quotient x divisor misses.
    const Int128 third = Int128::divideFixedUnsigned(Int128{0, 1}, Int128{0, 3}, &remainder);
    // Three times this fraction is 2^64 - 1 units, one short of a whole, which is the remainder
    // checked next.
    EXPECT_EQ(third, (Int128{0x5555555555555555ULL, 0}));
    EXPECT_EQ(remainder, (Int128{1, 0}));
    // Signs: quotient negative with one negative operand, remainder with the dividend's sign.
    EXPECT_EQ(Int128::divideFixed(Int128{0, -7}, Int128{0, 2}, nullptr), (Int128{kHalf, -4}));
    EXPECT_EQ(Int128::divideFixed(Int128{0, -7}, Int128{0, -2}, nullptr), (Int128{kHalf, 3}));
    // The unsigned remainder is one unit of 2^-64; negated for the negative dividend it has every
    // bit set.
    Int128::divideFixed(Int128{0, -1}, Int128{0, 3}, &remainder);
    EXPECT_EQ(remainder, (Int128{~0ULL, -1}));
    // A divisor above the dividend and a huge dividend: the quotient keeps its low 128 bits.
    EXPECT_EQ(Int128::divideFixedUnsigned(Int128{0, 1}, Int128{0, 4}, nullptr), (Int128{0x4000000000000000ULL, 0}));
    // Zero dividend and zero divisor.
    EXPECT_EQ(Int128::divideFixedUnsigned(Int128{}, Int128{0, 3}, &remainder), (Int128{}));
    EXPECT_EQ(remainder, (Int128{}));
    // A zero divisor does not trap: the quotient is zero and the whole dividend is handed back as
    // the remainder.
    EXPECT_EQ(Int128::divideFixedUnsigned(Int128{5, 9}, Int128{}, &remainder), (Int128{}));
    EXPECT_EQ(remainder, (Int128{5, 9}));
}

TEST(AbsTimeRounding, ModesAndLimits) {
    struct Case {
        Int128 value;
        std::int32_t mode;
        std::int64_t whole;
    };
    // Mode 1 goes to the nearest whole number with ties to even, so 2.5 gives 2 and 3.5 gives 4.
    // Mode 2 drops the fraction toward zero, mode 3 rounds up and mode 4 rounds down. {1, 2} lies
    // just 2^-64 above 2, which shows that modes 3 and 4 react to the smallest fraction.
    const Case cases[] = {
        {{kHalf, 2}, 1, 2},   {{kHalf, 3}, 1, 4},   {{kHalf + 1, 2}, 1, 3}, {{kHalf, -3}, 1, -2},  // -2.5 -> -2
        {{kHalf, -4}, 1, -4},                                                                      // -3.5 -> -4
        {{kHalf, -1}, 1, 0},  {{kHalf, 2}, 2, 2},   {{kHalf, -3}, 2, -2},   {{1, 2}, 3, 3},
        {{1, -3}, 3, -2},     {{1, 2}, 4, 2},       {{1, -3}, 4, -3},       {{0, -3}, 4, -3},
    };
    for (const auto& c : cases) {
        Int128 value = c.value;
        std::int32_t status = 0;
        qo::dsc::roundToInteger(c.mode, Int128{0, kMax64}, Int128{0, kMin64}, value, status);
        EXPECT_EQ(value, (Int128{0, c.whole})) << c.value.high << " mode " << c.mode;
        EXPECT_EQ(status, 0);
    }
    std::int32_t status = 0;
    Int128 value{kHalf, 10};
    // 10.5 rounds to the even 10, which is above the upper limit of 9.
    qo::dsc::roundToInteger(1, Int128{0, 9}, Int128{0, 0}, value, status);
    EXPECT_EQ(status, qo::dsc::kStatusOutOfRange);
    // An unknown mode reports -50003; an error already present stays.
    status = 0;
    qo::dsc::roundToInteger(9, Int128{0, kMax64}, Int128{0, kMin64}, value, status);
    EXPECT_EQ(status, qo::dsc::kStatusBadArgument);
    status = -1;
    qo::dsc::roundToInteger(9, Int128{0, kMax64}, Int128{0, kMin64}, value, status);
    EXPECT_EQ(status, -1);
    // Rounding up from the largest whole number does not wrap.
    status = 0;
    // Just over half above kMax64, so rounding up would need 2^63 in the signed high word. The
    // upper limit passed here is the largest value of the type, so the value before rounding is
    // still within it.
    value = Int128{kHalf + 1, kMax64};
    qo::dsc::roundToInteger(1, Int128{~0ULL, kMax64}, Int128{0, kMin64}, value, status);
    EXPECT_EQ(status, qo::dsc::kStatusOutOfRange);
}

TEST(AbsTimeDouble, ConvertsAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        Int128 out;
    };
    // 2^-64 is the smallest step that survives; 2^-65 is cut to zero, not rounded up. Infinities
    // and doubles outside the range stop at the largest or smallest value, and a NaN goes to the
    // end its sign bit selects.
    const Case cases[] = {
        {1.5, {kHalf, 1}},
        {-0.5, {kHalf, -1}},
        {0.0, {0, 0}},
        {-0.0, {0, 0}},
        {std::ldexp(1.0, -64), {1, 0}},
        {std::ldexp(1.0, -65), {0, 0}},
        {inf, {~0ULL, kMax64}},
        {-inf, {0, kMin64}},
        {nan, {~0ULL, kMax64}},
        {std::copysign(nan, -1.0), {0, kMin64}},
        {std::ldexp(1.0, 63), {~0ULL, kMax64}},  // does not fit: saturated, not wrapped
        {-std::ldexp(1.0, 63), {0, kMin64}},
        {std::ldexp(1.0, 62), {0, std::int64_t{1} << 62}},
    };
    for (const auto& c : cases) {
        // Starts with a value that no case expects, so a call that leaves out unwritten fails.
        Int128 out{123, 456};
        qo::dsc::doubleToTime128(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(AbsTimeCount, EpochsUnitsAndErrors) {
    std::int32_t status = 0;
    // AbsTime{} is the start of 1904, which is 9,561,628,800 s after 1601; times 10^7 units per
    // second this gives the expected count.
    EXPECT_EQ(qo::dsc::AbsTimeToCount(AbsTime{}, 1601, TimeUnit::hundredNanoseconds, 1, &status), 95'616'288'000'000'000);
    EXPECT_EQ(status, 0);
    // 1970 lies after 1904, so the count is negative: 24,107 days x 86,400 s.
    EXPECT_EQ(qo::dsc::AbsTimeToCount(AbsTime{}, 1970, TimeUnit::seconds, 1, nullptr), -2'082'844'800);
    // Years 1 to 1903 have 1903 x 365 = 694,595 days plus 460 leap days.
    EXPECT_EQ(qo::dsc::AbsTimeToCount(AbsTime{}, 1, TimeUnit::days, 2, nullptr), 695'055);
    EXPECT_EQ(qo::dsc::AbsTimeToCount(AbsTime{kHalf, 2'082'844'800}, 1970, TimeUnit::milliseconds, 1, nullptr), 500);
    // 90 s is 1.5 minutes. Mode 1 takes the tie to the even 2, mode 4 in the next check rounds
    // down to 1.
    EXPECT_EQ(qo::dsc::AbsTimeToCount(AbsTime{0, 2'082'844'800 + 90}, 1970, TimeUnit::minutes, 1, nullptr), 2);
    EXPECT_EQ(qo::dsc::AbsTimeToCount(AbsTime{0, 2'082'844'800 + 90}, 1970, TimeUnit::minutes, 4, nullptr), 1);

    // Unknown epoch and unit; the first error stays.
    status = 0;
    qo::dsc::AbsTimeToCount(AbsTime{}, 2000, TimeUnit::seconds, 1, &status);
    EXPECT_EQ(status, qo::dsc::kStatusBadArgument);
    status = 0;
    qo::dsc::AbsTimeToCount(AbsTime{}, 1970, static_cast<TimeUnit>(919263160), 1, &status);
    EXPECT_EQ(status, qo::dsc::kStatusBadArgument);
    // Too many units for 64 bits, and an epoch offset that overflows.
    status = 0;
    // 9,561,628,800 s x 10^9 is about 9.56 x 10^18, just above the 64-bit limit of about 9.22 x
    // 10^18.
    qo::dsc::AbsTimeToCount(AbsTime{}, 1601, TimeUnit::nanoseconds, 1, &status);
    EXPECT_EQ(status, qo::dsc::kStatusOutOfRange);
    status = 0;
    // Adding the 9,561,628,800 s between 1601 and 1904 to kMax64 already overflows, before any
    // scaling to units.
    qo::dsc::AbsTimeToCount(AbsTime{0, kMax64}, 1601, TimeUnit::seconds, 1, &status);
    EXPECT_EQ(status, qo::dsc::kStatusOutOfRange);
    status = 0;
    // Here the step to the 1970 epoch subtracts and fits, so it is the factor of 10^18 that
    // overflows.
    qo::dsc::AbsTimeToCount(AbsTime{0, kMax64 / 2}, 1970, TimeUnit::attoseconds, 1, &status);
    EXPECT_EQ(status, qo::dsc::kStatusOutOfRange);

    // Scaling there and back gives the value again.
    Int128 value{kHalf, 100};
    status = 0;
    // 100.5 s x 10^6 = 100,500,000 with no fraction left. Both calls share one status, which must
    // still be 0 after the pair.
    qo::dsc::scaleByTimeUnit(qo::dsc::kTimeToCount, TimeUnit::microseconds, value, status);
    EXPECT_EQ(value, (Int128{0, 100'500'000}));
    qo::dsc::scaleByTimeUnit(qo::dsc::kCountToTime, TimeUnit::microseconds, value, status);
    EXPECT_EQ(value, (Int128{kHalf, 100}));
    EXPECT_EQ(status, 0);
}

TEST(AbsTimeTimeT, RoundsTiesToEven) {
    // Less the 2,082,844,800 s from 1904 to 1970, this is 2.5. With true as the second argument
    // ties go to the even second, so 2.5 gives 2 and 3.5 gives 4; with false the fraction is
    // dropped.
    EXPECT_EQ(qo::dsc::AbsTimeToTimeT(AbsTime{kHalf, 2'082'844'802}, true), 2);
    EXPECT_EQ(qo::dsc::AbsTimeToTimeT(AbsTime{kHalf, 2'082'844'802}, false), 2);
    EXPECT_EQ(qo::dsc::AbsTimeToTimeT(AbsTime{kHalf, 2'082'844'803}, true), 4);
    EXPECT_EQ(qo::dsc::AbsTimeToTimeT(AbsTime{kHalf, 2'082'844'803}, false), 3);
    EXPECT_EQ(qo::dsc::AbsTimeToTimeT(AbsTime{kHalf, 2'082'844'799}, false), 0);  // -0.5 toward zero
    EXPECT_EQ(qo::dsc::timeTToAbsTime(5), (AbsTime{0, 2'082'844'805}));
    // Subtracting the epoch offset from kMin64 does not fit in 64 bits; the result stays at the
    // lower end instead of wrapping to a large positive time.
    EXPECT_EQ(qo::dsc::AbsTimeToTimeT(AbsTime{0, kMin64}, true), kMin64);
}

TEST(AbsTimeCalendar, DayOfYear) {
    struct Case {
        std::uint16_t day, month, year;
        std::int32_t expected;
    };
    // Days count from 0. 1 March is day 31 + 29 = 60 in 2000, a leap year because 400 divides it,
    // but 59 in 1900, which is none.
    const Case cases[] = {{1, 3, 2000, 60}, {1, 3, 1900, 59}, {29, 2, 2024, 59}, {1, 1, 2023, 0}, {31, 12, 2024, 365}, {31, 12, 2023, 364}};
    for (const auto& c : cases) {
        EXPECT_EQ(qo::dsc::dayOfYear(c.day, c.month, c.year), c.expected) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(AbsTimeCalendar, LocalFieldsBothWays) {
    // In a POSIX zone string the sign is reversed: CET-1 is one hour ahead of UTC. Summer time
    // runs from the last Sunday in March to the last Sunday in October, so July is two hours
    // ahead.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2021-07-01 12:00:00 UTC is 14:00 summer time.
    const AbsTime summer = qo::dsc::timeTToAbsTime(1'625'140'800);
    qo::dsc::CalendarFields fields{};
    qo::dsc::AbsTimeToLocalDateTime(fields, summer, true);
    EXPECT_EQ(fields.hour, 14);
    EXPECT_EQ(fields.dayOfMonth, 1);
    // Months and days of the year count from 0 and years from 1900, as in struct tm. 6 is July,
    // 121 is 2021, and the months before July add up to 181 days.
    EXPECT_EQ(fields.month, 6);
    EXPECT_EQ(fields.year, 121);
    EXPECT_EQ(fields.dayOfWeek, 4);
    EXPECT_EQ(fields.dayOfYear, 181);
    EXPECT_EQ(fields.daylightSaving, 1);
    EXPECT_EQ(qo::dsc::LocalDateTimeToAbsTime(fields), summer);

    // Half a second before a minute rounds up with nearest only.
    qo::dsc::AbsTimeToLocalDateTime(fields, AbsTime{kHalf, summer.seconds + 59}, true);
    // 59.5 s lies between an odd and an even second, and the tie goes to the even one. The carry
    // then has to reach the minute.
    EXPECT_EQ(fields.minute, 1);
    EXPECT_EQ(fields.second, 0);
    qo::dsc::AbsTimeToLocalDateTime(fields, AbsTime{kHalf, summer.seconds + 59}, false);
    EXPECT_EQ(fields.second, 59);
}

TEST(AbsTimeCalendar, TimesBefore1970TakeTheFileTimePath) {
    // Five hours behind UTC, with no summer time rule.
    const ScopedTimeZone zone("EST5");
    // 1800-06-15 12:00:00 UTC is 07:00 local, a Sunday, day 165 of the year.
    const AbsTime time = qo::dsc::timeTToAbsTime(-5'350'363'200);
    qo::dsc::CalendarFields fields{};
    qo::dsc::AbsTimeToLocalDateTime(fields, time, true);
    // 1800 - 1900 = -100, so the year field has to be signed.
    EXPECT_EQ(fields.year, -100);
    EXPECT_EQ(fields.month, 5);
    EXPECT_EQ(fields.dayOfMonth, 15);
    EXPECT_EQ(fields.hour, 7);
    EXPECT_EQ(fields.dayOfWeek, 0);
    EXPECT_EQ(fields.dayOfYear, 165);
    // Negative means that it is not known whether summer time applied, as in struct tm.
    EXPECT_EQ(fields.daylightSaving, -1);

    // Before 1601 no file time exists: OutOfRange from the local file time step.
    try {
        // 1601 begins at -9,561,628,800 s, so this time lies about 444 days before it.
        qo::dsc::AbsTimeToLocalDateTime(fields, AbsTime{0, -9'600'000'000}, true);
        ADD_FAILURE() << "no exception";
    } catch (const qo::dsc::exception::OutOfRange& e) {
        // The test pins the file name and line number that the exception carries, so they must
        // stay the same even when the throwing code moves.
        EXPECT_STREQ(e.file(), "qo\\dsc\\osdep\\AbsTimeToString");
        EXPECT_EQ(e.line(), 260u);
    }
}

TEST(AbsTimeCalendar, LocalFieldsAtOrBefore1970AreRefused) {
    const ScopedTimeZone zone("UTC0");
    // The order is second, minute, hour, day of month, month, year, day of week, day of year,
    // daylight saving. The epoch is refused like the second before it, and 1101 stands for the
    // year 3001.
    const qo::dsc::CalendarFields epoch{0, 0, 0, 1, 0, 70, 4, 0, 0};
    const qo::dsc::CalendarFields before{59, 59, 23, 31, 11, 69, 3, 364, 0};
    const qo::dsc::CalendarFields beyond3000{0, 0, 0, 1, 0, 1101, 0, 0, 0};
    for (const auto& fields : {epoch, before, beyond3000}) {
        try {
            qo::dsc::LocalDateTimeToAbsTime(fields);
            ADD_FAILURE() << "no exception for year " << fields.year;
        } catch (const qo::dsc::exception::OutOfRange& e) {
            EXPECT_STREQ(e.file(), "qo\\dsc\\osdep\\LocalDateTimeToAbsTime");
            EXPECT_EQ(e.line(), 44u);
        }
    }
    // One second past the epoch is accepted, which fixes the edge of the refused range exactly.
    const qo::dsc::CalendarFields second{1, 0, 0, 1, 0, 70, 4, 0, 0};
    EXPECT_EQ(qo::dsc::LocalDateTimeToAbsTime(second), qo::dsc::timeTToAbsTime(1));
}

}  // namespace
