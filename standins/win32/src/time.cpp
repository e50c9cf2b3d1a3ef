// System time (injectable for tests), the performance counter and tick counts.
#include <atomic>
#include <chrono>
#include <ctime>

#include "standin/win32_testing.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL;
// Windows' default clock interrupt period: 15.625 ms in 100-ns units.
constexpr DWORD kTimeIncrement = 156250;
// Must agree with QueryPerformanceCounter, which divides nanoseconds by 100.
constexpr LONGLONG kCounterFrequency = 10000000;  // 100-ns ticks, as on current Windows

std::atomic<bool> timeInjected{false};
std::atomic<ULONGLONG> injectedTime{0};

ULONGLONG nowAsFileTime() {
  if (timeInjected.load()) return injectedTime.load();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochAsFileTime + static_cast<ULONGLONG>(now.tv_sec) * 10000000ULL +
         static_cast<ULONGLONG>(now.tv_nsec) / 100;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// The month indexes the table directly and must be 1 to 12; callers guarantee that before calling.
int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

}  // namespace

extern "C" {

void standin_setSystemTime(ULONGLONG fileTime) {
  // The value goes in before the flag, so a reader that sees the flag set also finds an injected
  // time.
  injectedTime.store(fileTime);
  timeInjected.store(true);
}
void standin_clearSystemTime() { timeInjected.store(false); }

void WINAPI GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  // Read once, so that both halves come from the same instant.
  const ULONGLONG now = nowAsFileTime();
  fileTime->dwLowDateTime = static_cast<DWORD>(now);
  fileTime->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

BOOL WINAPI GetSystemTimeAdjustment(PDWORD adjustment, PDWORD increment, PBOOL adjustmentDisabled) {
  // All three pointers are checked before anything is written, so a failed call leaves the outputs
  // untouched.
  if (adjustment == nullptr || increment == nullptr || adjustmentDisabled == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *adjustment = kTimeIncrement;
  *increment = kTimeIncrement;
  *adjustmentDisabled = TRUE;
  return TRUE;
}

// The counter and the tick counts follow the steady clock, so an injected system time does not
// move them.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  count->QuadPart = ns / 100;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

ULONGLONG WINAPI GetTickCount64() {
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}
// Keeps the low 32 bits, so the count wraps to zero after about 49.7 days.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  const ULONGLONG value = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  // Values with the top bit set are refused, before the output is touched.
  if (value > 0x7FFFFFFFFFFFFFFFULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A day has 864,000,000,000 intervals of 100 ns; the quotient counts whole days since 1601-01-01
  // and the remainder is the time of day.
  ULONGLONG days = value / 864000000000ULL;
  const ULONGLONG rest = value % 864000000000ULL;
  // Sunday is 0, hence the added 1. For 1970-01-01, days is 134774 and 134775 % 7 = 4, a Thursday.
  systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  int year = 1601;
  for (;;) {
    const ULONGLONG length = isLeap(year) ? 366 : 365;
    // Whole years are taken off until days is the zero-based day within the year; the month loop
    // below does the same for months.
    if (days < length) break;
    days -= length;
    ++year;
  }
  int month = 1;
  while (days >= static_cast<ULONGLONG>(daysInMonth(year, month))) {
    days -= static_cast<ULONGLONG>(daysInMonth(year, month));
    ++month;
  }
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(days + 1);
  systemTime->wHour = static_cast<WORD>(rest / 36000000000ULL);
  // The division gives whole minutes since midnight and the remainder drops the hours: 13:45 is
  // 825 minutes, and 825 % 60 = 45.
  systemTime->wMinute = static_cast<WORD>(rest / 600000000ULL % 60);
  systemTime->wSecond = static_cast<WORD>(rest / 10000000ULL % 60);
  systemTime->wMilliseconds = static_cast<WORD>(rest / 10000ULL % 1000);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  const int year = systemTime->wYear;
  const int month = systemTime->wMonth;
  // The month is tested before daysInMonth uses it as an index. The upper year limit keeps the
  // result below 2^63, which FileTimeToSystemTime accepts. wDayOfWeek is not looked at.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || systemTime->wDay < 1 ||
      systemTime->wDay > daysInMonth(year, month) || systemTime->wHour > 23 || systemTime->wMinute > 59 ||
      systemTime->wSecond > 59 || systemTime->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG days = 0;
  // For 1970 this adds 369 years with 89 leap days: 369 * 365 + 89 = 134774 days.
  for (int y = 1601; y < year; ++y) days += isLeap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += static_cast<ULONGLONG>(daysInMonth(year, m));
  days += systemTime->wDay - 1U;
  const ULONGLONG value = days * 864000000000ULL + systemTime->wHour * 36000000000ULL +
                          systemTime->wMinute * 600000000ULL + systemTime->wSecond * 10000000ULL +
                          systemTime->wMilliseconds * 10000ULL;
  fileTime->dwLowDateTime = static_cast<DWORD>(value);
  fileTime->dwHighDateTime = static_cast<DWORD>(value >> 32);
  return TRUE;
}

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The result needs no check while the clock value is below 2^63, the only condition the
  // conversion tests.
  FileTimeToSystemTime(&now, systemTime);
}

}  // extern "C"
