// The C run time's 64-bit time calls with the Windows limits: 1970-01-01 00:00:00 UTC to
// 3000-12-31 23:59:59 UTC.
#pragma once
#include <windows.h>

#include <ctime>

typedef std::int64_t __time64_t;

// Local broken-down time of *time (TZ rules). EINVAL, with every field set to -1, for a null
// argument or a time outside the limits.
WINBASEAPI int _localtime64_s(struct tm* result, const __time64_t* time);
// Local broken-down time to seconds since 1970 (normalising the fields); -1 outside the limits.
WINBASEAPI __time64_t _mktime64(struct tm* fields);
