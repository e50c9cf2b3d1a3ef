// Tick count and the kernel C run time's formatting.
#include <wdm.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

VOID KeQueryTickCount(PLARGE_INTEGER currentCount) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const LONGLONG units = static_cast<LONGLONG>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
  currentCount->QuadPart = units / static_cast<LONGLONG>(KeQueryTimeIncrement());
}

int _vsnprintf(char* buffer, SIZE_T count, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) return -1;
  const auto length = static_cast<SIZE_T>(needed);
  if (length < count) return std::vsnprintf(buffer, count, format, arguments);
  // Too long (or exactly filling the buffer): the buffer gets the first count characters, no NUL.
  if (count > 0) {
    std::vector<char> whole(length + 1);
    std::vsnprintf(whole.data(), whole.size(), format, arguments);
    std::memcpy(buffer, whole.data(), count);
  }
  return length == count ? needed : -1;
}

int _snprintf(char* buffer, SIZE_T count, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = _vsnprintf(buffer, count, format, arguments);
  va_end(arguments);
  return result;
}
