// The C run time's 64-bit local time calls with the Windows limits, and local file time.
#include <crt_time.h>
#include <fileapi.h>

#include <cerrno>

namespace {

// 3000-12-31 23:59:59 UTC, the last second the Windows run time accepts.
constexpr __time64_t kLastTime = 32535215999;
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000;

// Used with -1 to mark a failed conversion, so that stale or half-filled fields cannot pass for a
// time.
void setAllFields(struct tm& fields, int value) {
  fields.tm_sec = fields.tm_min = fields.tm_hour = fields.tm_mday = fields.tm_mon = fields.tm_year = value;
  fields.tm_wday = fields.tm_yday = fields.tm_isdst = value;
}

}  // namespace

extern "C" {

// The error is the return value and errno is not set here. Unless result is null, a failure leaves
// -1 in the nine standard fields.
int _localtime64_s(struct tm* result, const __time64_t* time) {
  if (result == nullptr) return EINVAL;
  if (time == nullptr || *time < 0 || *time > kLastTime) {
    setAllFields(*result, -1);
    return EINVAL;
  }
  const time_t value = static_cast<time_t>(*time);
  if (::localtime_r(&value, result) == nullptr) {
    setAllFields(*result, -1);
    return EINVAL;
  }
  return 0;
}

// mktime() normalises its argument, so it works on a copy and the caller's fields change only on
// success. A tm_mon of 12, for example, comes back as January of the next year.
__time64_t _mktime64(struct tm* fields) {
  if (fields == nullptr) return -1;
  struct tm copy = *fields;
  const time_t value = ::mktime(&copy);
  // Catches both mktime's error value of -1 and real times before 1970.
  if (value < 0 || value > kLastTime) return -1;
  *fields = copy;
  return value;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t ticks = (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  // A value with the top bit set would turn negative in the signed arithmetic below.
  if (ticks > 0x7FFFFFFFFFFFFFFFULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto signedTicks = static_cast<std::int64_t>(ticks);
  // Whole seconds toward negative infinity, so times before 1970 find their own offset.
  std::int64_t offsetTicks = signedTicks - kUnixEpochAsFileTime;
  std::int64_t seconds = offsetTicks / kTicksPerSecond;
  // Division rounds toward zero: one tick before 1970 gives quotient 0 and remainder -1, and this
  // step makes it second -1.
  if (offsetTicks % kTicksPerSecond < 0) --seconds;
  const time_t value = static_cast<time_t>(seconds);
  struct tm local{};
  if (::localtime_r(&value, &local) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The offset is the one in force at the given time. It is added to the original ticks, so the
  // fraction of a second survives; one hour east of UTC adds 36000000000 ticks.
  const std::int64_t shifted = signedTicks + static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond;
  // A time in the first hours of 1601 can fall below zero in a zone west of UTC.
  if (shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  localFileTime->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(shifted));
  localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(shifted) >> 32);
  return TRUE;
}

}  // extern "C"
