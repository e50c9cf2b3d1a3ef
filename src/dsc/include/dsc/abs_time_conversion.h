// Conversions of the 64.64 absolute time: counts of units since an epoch, C times, doubles and
// local calendar fields.
#pragma once

#include <cstdint>

#include "dsc/absolute_time.h"
#include "dsc/int128.h"

namespace qo::dsc {

using AbsTime = qotypes::AbsoluteTime;

// Conversion status codes; an error is written only into a status that holds none yet.
inline constexpr std::int32_t kStatusOutOfRange = -50175;
inline constexpr std::int32_t kStatusBadArgument = -50003;

enum class TimeUnit : std::uint32_t {
    attoseconds = 919263159,
    femtoseconds = 919263162,
    picoseconds = 919263165,
    nanoseconds = 919263168,
    hundredNanoseconds = 919263170,
    microseconds = 919263171,
    milliseconds = 919263174,
    seconds = 919263177,
    minutes = 919263179,
    hours = 919263181,
    days = 919263183,
};

enum RoundingMode : std::int32_t {
    kRoundNearestEven = 1,
    kRoundTowardZero = 2,
    kRoundUp = 3,
    kRoundDown = 4,
};

enum ScaleDirection : std::int32_t {
    kCountToTime = 1,
    kTimeToCount = 2,
};

// Epochs by year: 1 (0001-01-01), 1601 (file times) and 1970 (C times).
inline constexpr std::int32_t kEpochYearOne = 1;
inline constexpr std::int32_t kEpochFileTime = 1601;
inline constexpr std::int32_t kEpochTimeT = 1970;

// Broken-down time in the order of struct tm: year is minus 1900, month 0-11, daylight-saving
// flag -1 when not determined.
struct CalendarFields {
    std::int32_t second;
    std::int32_t minute;
    std::int32_t hour;
    std::int32_t dayOfMonth;
    std::int32_t month;
    std::int32_t year;
    std::int32_t dayOfWeek;
    std::int32_t dayOfYear;
    std::int32_t daylightSaving;
};
static_assert(sizeof(CalendarFields) == 36);

// Rounds a 64.64 value to whole seconds by the mode (fraction cleared), then checks
// min <= value <= max.
void roundToInteger(std::int32_t mode, const Int128& max, const Int128& min, Int128& value, std::int32_t& status);
// Time to count (kTimeToCount) or count to time (kCountToTime) in the unit.
void scaleByTimeUnit(std::int32_t direction, TimeUnit unit, Int128& value, std::int32_t& status);

// Whole units since the epoch, rounded by the mode. A null status uses a private one.
std::int64_t AbsTimeToCount(const AbsTime& time, std::int32_t epoch, TimeUnit unit, std::int32_t mode,
                            std::int32_t* status);
// Seconds since 1970-01-01 UTC, nearest (ties to even) or toward zero; saturated at the i64 limits.
std::int64_t AbsTimeToTimeT(const AbsTime& time, bool nearest);
AbsTime timeTToAbsTime(std::int64_t secondsSince1970) noexcept;
// seconds x 2^64 truncated toward zero; infinities, NaNs and magnitudes of 2^63 s or more
// saturate to the largest or the most negative value by the sign bit.
void doubleToTime128(double seconds, Int128& out) noexcept;

// Local calendar fields of a time. Times the C run time refuses (before 1970, after 3000) go
// through local file time. Throws exception::OutOfRange when no calendar date exists for it.
void AbsTimeToLocalDateTime(CalendarFields& out, const AbsTime& time, bool nearest);
// The time of local calendar fields; throws exception::OutOfRange unless it lies after
// 1970-01-01 00:00:00 UTC (and within the C run time's limits).
AbsTime LocalDateTimeToAbsTime(const CalendarFields& fields);

// Zero-based day of the year of a date (month 1-12).
std::int32_t dayOfYear(std::uint16_t day, std::uint16_t month, std::uint16_t year) noexcept;

}  // namespace qo::dsc
