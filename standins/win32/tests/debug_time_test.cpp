// Debug output and break hook, system time injection and the counters.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "standin/win32_testing.h"

namespace {

TEST(Win32DebugOutput, CaptureReceivesBothFormsInOrder) {
  standin::DebugOutputCapture capture;
  OutputDebugStringA("first line\n");
  OutputDebugStringW(u"zwei: \u00DF\n");
  // A null string adds nothing to the capture and must not crash.
  OutputDebugStringA(nullptr);
  // The wide text arrives as UTF-8: U+00DF becomes the two bytes C3 9F.
  EXPECT_EQ(capture.text(), "first line\nzwei: \xC3\x9F\n");
}

TEST(Win32DebugOutput, ConcurrentLinesArriveWhole) {
  standin::DebugOutputCapture capture;
  std::thread a([] {
    for (int i = 0; i < 200; ++i) OutputDebugStringA("aaaaaaaaaaaaaaaa\n");
  });
  std::thread b([] {
    for (int i = 0; i < 200; ++i) OutputDebugStringA("bbbbbbbbbbbbbbbb\n");
  });
  a.join();
  b.join();
  const std::string text = capture.text();
  // Each line is 16 letters and a newline, so 400 lines make 6800 bytes. The check is fatal
  // because the loop below relies on that fixed step of 17.
  ASSERT_EQ(text.size(), 400u * 17u);
  for (std::size_t i = 0; i < text.size(); i += 17) {
    // The two threads may interleave in any order; what counts is that no line is split by
    // another.
    EXPECT_TRUE(text.compare(i, 17, "aaaaaaaaaaaaaaaa\n") == 0 || text.compare(i, 17, "bbbbbbbbbbbbbbbb\n") == 0);
  }
}

TEST(Win32DebugBreak, DefaultNeverStopsTheProcessAndHookIsCalled) {
  const ULONGLONG before = standin_debugBreakCount();
  DebugBreak();  // no debugger: the process goes on
  // Compared with the earlier count rather than with 1, since other tests in the process may have
  // raised it.
  EXPECT_EQ(standin_debugBreakCount(), before + 1);
  int calls = 0;
  // The lambda captures nothing so that it converts to a plain function pointer; the counter
  // travels through the context argument.
  standin_setDebugBreakHook([](void* context) { ++*static_cast<int*>(context); }, &calls);
  DebugBreak();
  // Removed before the test ends, because the context points at a local variable.
  standin_setDebugBreakHook(nullptr, nullptr);
  EXPECT_EQ(calls, 1);
}

ULONGLONG asNumber(const FILETIME& time) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(Win32SystemTime, InjectedTimeIsReturnedAndConverted) {
  // 1904-01-01 00:00:01 UTC: 95,616,288,000,000,000 + 1 s.
  const ULONGLONG injected = 95616288000000000ULL + 10000000ULL;
  {
    // FILETIME counts units of 100 ns, so the added 10,000,000 is one second. The injection lasts
    // until this block ends.
    standin::InjectedSystemTime frozen(injected);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(asNumber(now), injected);
    SYSTEMTIME parts{};
    GetSystemTime(&parts);
    EXPECT_EQ(parts.wYear, 1904);
    EXPECT_EQ(parts.wMonth, 1);
    EXPECT_EQ(parts.wDay, 1);
    EXPECT_EQ(parts.wSecond, 1);
    EXPECT_EQ(parts.wDayOfWeek, 5);  // a Friday
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  EXPECT_GT(asNumber(now), 133000000000000000ULL);  // after 2022: the host clock again
}

TEST(Win32SystemTime, SystemTimeRoundTripsThroughFileTime) {
  // The third field is the day of the week, before the day. The cases cover the first day FILETIME
  // can express, a leap day at its last millisecond and the end of a leap year.
  const SYSTEMTIME cases[] = {
      {1601, 1, 1, 1, 0, 0, 0, 0}, {2000, 2, 2, 29, 23, 59, 59, 999}, {2024, 12, 2, 31, 12, 30, 15, 500}};
  for (const auto& c : cases) {
    FILETIME file{};
    ASSERT_TRUE(SystemTimeToFileTime(&c, &file));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
    EXPECT_EQ(back.wYear, c.wYear);
    EXPECT_EQ(back.wMonth, c.wMonth);
    EXPECT_EQ(back.wDay, c.wDay);
    EXPECT_EQ(back.wHour, c.wHour);
    EXPECT_EQ(back.wMinute, c.wMinute);
    EXPECT_EQ(back.wSecond, c.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.wMilliseconds);
  }
  // 2023 is not a leap year, so 29 February must be refused and not rolled over to 1 March.
  SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
  FILETIME file{};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Win32Counters, PerformanceCounterAndTimeAdjustment) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  LARGE_INTEGER first{};
  LARGE_INTEGER second{};
  QueryPerformanceCounter(&first);
  Sleep(20);
  QueryPerformanceCounter(&second);
  // At 10,000,000 ticks per second, 20 ms is 200,000 ticks. There is no upper limit because a
  // sleep may run long.
  EXPECT_GE(second.QuadPart - first.QuadPart, 20 * frequency.QuadPart / 1000);

  DWORD adjustment = 0;
  DWORD increment = 0;
  BOOL disabled = FALSE;
  ASSERT_TRUE(GetSystemTimeAdjustment(&adjustment, &increment, &disabled));
  // In units of 100 ns this is 15.625 ms per clock interval.
  EXPECT_EQ(increment, 156250u);
  EXPECT_TRUE(disabled);
}

}  // namespace
