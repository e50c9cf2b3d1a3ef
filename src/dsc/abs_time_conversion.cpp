/*
 * Works on absolute times held as signed 128-bit fixed point: whole seconds since 1904-01-01 in
 * the high half, the fraction in units of 2^-64 s in the low half. Turning a time into a count
 * shifts it to the epoch, scales it to the unit and rounds it; the 1970-based path shares the
 * rounding. These integer steps report through a status that keeps its first error, so they run in
 * sequence without tests between them, while the calendar functions throw OutOfRange. Local
 * calendar fields come from the C runtime, with Windows file times as the fallback.
 */
#include "dsc/abs_time_conversion.h"

#include <crt_time.h>
#include <windows.h>

#include <bit>
#include <cstring>
#include <limits>

#include "dsc/exceptions.h"

namespace qo::dsc {
namespace {

constexpr const char* kAbsTimeToStringFile = "qo\\dsc\\osdep\\AbsTimeToString";
constexpr const char* kLocalDateTimeFile = "qo\\dsc\\osdep\\LocalDateTimeToAbsTime";
constexpr std::int64_t kSecondsFrom1904To1970 = 2'082'844'800;

// Only a status that is not yet negative is overwritten, so the first error of a chain survives
// the later steps.
void setStatus(std::int32_t& status, std::int32_t code) noexcept {
    if (status >= 0) {
        status = code;
    }
}

constexpr Int128 wholeSeconds(std::int64_t seconds) noexcept { return Int128{0, seconds}; }
constexpr Int128 kLargest{~0ULL, std::numeric_limits<std::int64_t>::max()};
constexpr Int128 kMostNegative{0, std::numeric_limits<std::int64_t>::min()};

// The high half is the floor of the value, so a signed compare of it decides first and the
// unsigned fraction breaks ties. For example, -0.25 is high -1 with fraction 0.75, which sorts
// below 0.
bool lessThan(const Int128& a, const Int128& b) noexcept {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// Offset in seconds of an epoch from 1904-01-01.
bool epochOffset(std::int32_t epoch, std::int64_t& offset) noexcept {
    // The offset is added to a 1904-based time, so epochs before 1904 are positive and the 1970
    // one is negative. An unknown epoch leaves `offset` untouched.
    switch (epoch) {
        case kEpochYearOne: offset = 60'052'752'000; return true;
        case kEpochFileTime: offset = 9'561'628'800; return true;
        case kEpochTimeT: offset = -kSecondsFrom1904To1970; return true;
        default: return false;
    }
}

// Holding whole factors for both short and long units keeps fractions such as 1/3600, which binary
// cannot hold exactly, out of the table.
struct UnitFactor {
    std::uint64_t factor;
    bool multiplyToCount;  // else divide
};

bool unitFactor(TimeUnit unit, UnitFactor& out) noexcept {
    switch (unit) {
        case TimeUnit::attoseconds: out = {1'000'000'000'000'000'000ULL, true}; return true;
        case TimeUnit::femtoseconds: out = {1'000'000'000'000'000ULL, true}; return true;
        case TimeUnit::picoseconds: out = {1'000'000'000'000ULL, true}; return true;
        case TimeUnit::nanoseconds: out = {1'000'000'000ULL, true}; return true;
        case TimeUnit::hundredNanoseconds: out = {10'000'000ULL, true}; return true;
        case TimeUnit::microseconds: out = {1'000'000ULL, true}; return true;
        case TimeUnit::milliseconds: out = {1'000ULL, true}; return true;
        case TimeUnit::seconds: out = {1ULL, true}; return true;
        case TimeUnit::minutes: out = {60ULL, false}; return true;
        case TimeUnit::hours: out = {3'600ULL, false}; return true;
        case TimeUnit::days: out = {86'400ULL, false}; return true;
    }
    return false;
}

// value x factor for a whole factor; -50175 when the product leaves the signed 128-bit range
// (which includes every product whose sign would flip).
void multiplyByWhole(Int128& value, std::uint64_t factor, std::int32_t& status) {
    if (factor == 1) {
        return;
    }
    const bool negative = value.high < 0;
    Int128 magnitude = value;
    if (negative) {
        Int128::negate(magnitude);
    }
    // The magnitude must stay below 2^127 (2^127 itself for a negative product).
    __extension__ typedef unsigned __int128 U128;
    const U128 bits = (static_cast<U128>(static_cast<std::uint64_t>(magnitude.high)) << 64) | magnitude.low;
    const U128 limit = (U128(1) << 127) - (negative ? 0U : 1U);
    // Dividing the limit tests the product without forming it, as it could overflow even 128 bits.
    // With factor 10,000,000 the largest magnitude is about 922,337,203,685 s, some 29,000 years.
    // A refused value stays unscaled.
    if (bits > limit / factor) {
        setStatus(status, kStatusOutOfRange);
        return;
    }
    Int128::multiplyFixed(value, Int128{0, static_cast<std::int64_t>(factor)});
}

void divideByWhole(Int128& value, std::uint64_t factor) noexcept {
    if (factor != 1) {
        value = Int128::divideFixed(value, Int128{0, static_cast<std::int64_t>(factor)}, nullptr);
    }
}

[[noreturn]] void outOfRange(const char* file, std::uint32_t line) {
    exception::throwAt<exception::OutOfRange>(file, line);
}

}  // namespace

// Rounds to whole units in the high half and clears the fraction. A result outside min..max is
// reported but not clamped, so callers must look at the status before using the value.
void roundToInteger(std::int32_t mode, const Int128& max, const Int128& min, Int128& value, std::int32_t& status) {
    const bool negative = value.high < 0;
    // Truncate toward zero, remembering the magnitude of the dropped part.
    std::uint64_t dropped = value.low;
    // A negative value with a fraction is stored as its floor, so truncation toward zero adds one:
    // -1.25 is high -2 with fraction 0.75, which becomes -1 with 0.25 dropped. `negative` is taken
    // before this step because -0.25 truncates to 0 and would lose its sign.
    if (negative && value.low != 0) {
        dropped = 0 - value.low;
        value.high += 1;  // cannot overflow: the value is negative
    }
    value.low = 0;
    bool awayFromZero = false;
    switch (mode) {
        case kRoundNearestEven:
            // 1ULL << 63 is exactly one half. A tie moves only when the truncated value is odd, so
            // 2.5 gives 2, while 1.5 gives 2 and -1.5 gives -2.
            awayFromZero = dropped > (1ULL << 63) || (dropped == (1ULL << 63) && (value.high & 1) != 0);
            break;
        case kRoundTowardZero: break;
        case kRoundUp: awayFromZero = !negative && dropped != 0; break;
        case kRoundDown: awayFromZero = negative && dropped != 0; break;
        default: setStatus(status, kStatusBadArgument); break;
    }
    if (awayFromZero) {
        std::int64_t moved = 0;
        if (__builtin_add_overflow(value.high, negative ? -1 : 1, &moved)) {
            setStatus(status, kStatusOutOfRange);
            return;
        }
        value.high = moved;
    }
    if (lessThan(max, value) || lessThan(value, min)) {
        setStatus(status, kStatusOutOfRange);
    }
}

void scaleByTimeUnit(std::int32_t direction, TimeUnit unit, Int128& value, std::int32_t& status) {
    UnitFactor factor{};
    if (!unitFactor(unit, factor) || (direction != kTimeToCount && direction != kCountToTime)) {
        setStatus(status, kStatusBadArgument);
        return;
    }
    // The two flags agree when the factor multiplies. 7200 s to hours divides by 3600 and gives 2;
    // 2 hours back to time multiplies. Milliseconds go the other way round.
    if (factor.multiplyToCount == (direction == kTimeToCount)) {
        multiplyByWhole(value, factor.factor, status);
    } else {
        divideByWhole(value, factor.factor);
    }
}

// For example, 1970-01-01 is 2,082,844,800 s; the file time epoch adds 9,561,628,800 to make
// 11,644,473,600 s, and 100 ns units give 116,444,736,000,000,000. The result means something only
// when the status is not negative.
std::int64_t AbsTimeToCount(const AbsTime& time, std::int32_t epoch, TimeUnit unit, std::int32_t mode,
                            std::int32_t* status) {
    std::int32_t privateStatus = 0;
    std::int32_t& result = status != nullptr ? *status : privateStatus;
    Int128 value = Int128::fromAbsTime(time);
    std::int64_t offset = 0;
    if (!epochOffset(epoch, offset)) {
        setStatus(result, kStatusBadArgument);
    } else if (__builtin_add_overflow(value.high, offset, &value.high)) {
        setStatus(result, kStatusOutOfRange);
    }
    scaleByTimeUnit(kTimeToCount, unit, value, result);
    roundToInteger(mode, wholeSeconds(std::numeric_limits<std::int64_t>::max()),
                   wholeSeconds(std::numeric_limits<std::int64_t>::min()), value, result);
    return value.high;
}

// Saturates instead of reporting an error: a time that does not fit gives the lowest or highest
// 64-bit value.
std::int64_t AbsTimeToTimeT(const AbsTime& time, bool nearest) {
    Int128 value = Int128::fromAbsTime(time);
    if (__builtin_sub_overflow(value.high, kSecondsFrom1904To1970, &value.high)) {
        return std::numeric_limits<std::int64_t>::min();  // only times near the lowest one get here
    }
    std::int32_t status = 0;
    // The sign is kept from before rounding to choose the end to saturate at. Rounding the highest
    // second up by half a second or more overflows, and the result is then the maximum.
    const std::int64_t truncated = value.high;
    roundToInteger(nearest ? kRoundNearestEven : kRoundTowardZero, wholeSeconds(std::numeric_limits<std::int64_t>::max()),
                   wholeSeconds(std::numeric_limits<std::int64_t>::min()), value, status);
    if (status < 0) {
        return truncated < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return value.high;
}

AbsTime timeTToAbsTime(std::int64_t secondsSince1970) noexcept {
    // Adding as unsigned makes inputs near the top of the range wrap, where signed overflow would
    // be undefined.
    return AbsTime{0, static_cast<std::int64_t>(static_cast<std::uint64_t>(secondsSince1970) +
                                                static_cast<std::uint64_t>(kSecondsFrom1904To1970))};
}

void doubleToTime128(double seconds, Int128& out) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    const bool negative = (bits >> 63) != 0;
    const auto exponent = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    // 2047 is infinity or NaN; from 1086 on the magnitude is 2^63 s or more and does not fit.
    if (exponent >= 1086) {
        // Infinities and NaNs also end here, and the sign bit alone picks the limit.
        out = negative ? kMostNegative : kLargest;
        return;
    }
    // The stored 52 bits get their implicit leading one and start in the low half, in units of
    // 2^-64. A double is this mantissa times 2^(exponent - 1075), hence a right shift by 1011 -
    // exponent, negative meaning left. For 1.0 the exponent is 1023, and 2^52 shifted left by 12
    // is 2^64, one whole second.
    out = Int128{(bits & ((1ULL << 52) - 1)) | (1ULL << 52), 0};
    Int128::shift(out, 1011 - exponent, false);
    if (negative) {
        Int128::negate(out);
    }
}

void AbsTimeToLocalDateTime(CalendarFields& out, const AbsTime& time, bool nearest) {
    const __time64_t seconds = AbsTimeToTimeT(time, nearest);
    struct tm local{};
    // The C runtime refuses times before 1970 and beyond the year 3000; those take the file time
    // route below.
    if (_localtime64_s(&local, &seconds) == 0) {
        out = CalendarFields{local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
                             local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
        return;
    }
    std::int32_t ignored = 0;
    const std::int64_t count = AbsTimeToCount(time, kEpochFileTime, TimeUnit::hundredNanoseconds, kRoundNearestEven, &ignored);
    const auto ticks = static_cast<std::uint64_t>(count);
    // A FILETIME is one unsigned 64-bit tick count split into two 32-bit halves, low half first.
    const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    FILETIME localTime{};
    if (!FileTimeToLocalFileTime(&utc, &localTime)) {
        outOfRange(kAbsTimeToStringFile, 260);
    }
    SYSTEMTIME calendar{};
    if (!FileTimeToSystemTime(&localTime, &calendar)) {
        outOfRange(kAbsTimeToStringFile, 240);
    }
    if (calendar.wYear >= 10000) {
        outOfRange(kAbsTimeToStringFile, 245);
    }
    // SYSTEMTIME months start at 1 and its years are full, while the fields follow struct tm:
    // months from 0 and years since 1900. The -1 marks daylight saving as unknown, since this
    // route does not learn it.
    out = CalendarFields{calendar.wSecond,
                         calendar.wMinute,
                         calendar.wHour,
                         calendar.wDay,
                         calendar.wMonth - 1,
                         calendar.wYear - 1900,
                         calendar.wDayOfWeek,
                         dayOfYear(calendar.wDay, calendar.wMonth, calendar.wYear),
                         -1};
}

AbsTime LocalDateTimeToAbsTime(const CalendarFields& fields) {
    struct tm local{};
    local.tm_sec = fields.second;
    local.tm_min = fields.minute;
    local.tm_hour = fields.hour;
    local.tm_mday = fields.dayOfMonth;
    local.tm_mon = fields.month;
    local.tm_year = fields.year;
    local.tm_wday = fields.dayOfWeek;
    local.tm_yday = fields.dayOfYear;
    local.tm_isdst = fields.daylightSaving;
    // _mktime64 ignores the weekday and day of year and brings out-of-range fields into range; a
    // negative daylight saving field lets the runtime decide.
    const __time64_t seconds = _mktime64(&local);
    // Failure is reported as -1, but this test also rejects 0, so the earliest accepted time is
    // one second after 1970-01-01 00:00:00 UTC.
    if (seconds < 1) {
        outOfRange(kLocalDateTimeFile, 44);
    }
    return timeTToAbsTime(seconds);
}

// Counts from 0 like tm_yday, with `month` from 1. The leap day counts only from March on: 1 March
// 2024 gives 59 + 1 - 1 + 1 = 60, and 60 in the table's terms is one more than in 2023.
std::int32_t dayOfYear(std::uint16_t day, std::uint16_t month, std::uint16_t year) noexcept {
    static constexpr std::int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const std::int32_t before = month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0;
    return before + day - 1 + (leap && month >= 3 ? 1 : 0);
}

}  // namespace qo::dsc
