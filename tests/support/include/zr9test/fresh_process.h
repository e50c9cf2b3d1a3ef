// Runs a test's body in a new process of this test program, on a machine root of its own, for
// checks of a first use (ids that start at one, an engine loaded once) that a process-wide table
// or library makes once per process.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "zr9test/machine_root.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZR9TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR9TEST_LEAK_CHECK 1
#endif
#endif
#ifdef ZR9TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace zr9test {

// Runs body with every check's result caught, prints the failed ones on the standard error
// (which the parent shows) and tells whether any failed.
template <typename Body>
bool runCatchingFailures(Body& body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  bool failed = false;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() == nullptr ? "?" : result.file_name(),
                 result.line_number(), result.summary());
  }
  return failed;
}

// Reports the process's leaks so far on the standard error and tells whether there are any
// (none without the leak checker).
inline bool leakedSoFar() {
#ifdef ZR9TEST_LEAK_CHECK
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// The test fails when any check of body fails, or when body leaks. The new process starts from a
// fresh exec (not a bare fork), so none of this process's tables, mappings or threads come along.
template <typename Body>
void runInFreshProcess(Body body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool failed = runCatchingFailures(body);
        if (leakedSoFar()) failed = true;  // _Exit skips the exit-time leak check
        std::error_code ignored;
        std::filesystem::remove_all(machineRoot(), ignored);  // _Exit skips its removal
        std::_Exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "a check failed or memory leaked in the test's own process (its lines are in the message above)";
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace zr9test
