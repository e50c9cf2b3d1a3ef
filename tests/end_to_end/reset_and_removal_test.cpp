// A reset or a removal of a module never stalls its other users: a reset by one process while
// another works on the module, and a surprise removal of a module whose hardware is gone, each
// take about their own work, not the command engine's whole time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "zr9test/child_process.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr std::int32_t kSessionInvalidated = code(0xBFFA9179u);
constexpr std::int32_t kSetupIncomplete = code(0xBFFA50BCu);  // the helper was destroyed
// Generous bounds: the stalls they catch last the command engine's 20-s time-out.
constexpr auto kResetBound = std::chrono::seconds(5);
constexpr auto kRemovalBound = std::chrono::seconds(3);

std::int64_t millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int failed(const char* what, std::uint64_t session = 0) {
  std::fprintf(stderr, "child check failed: %s %s\n", what, lastError(session).c_str());
  return 1;
}

class ResetAndRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ModuleHost>(std::vector<ModuleSpec>{{"TK21", 2, "d21", "", "", "", ""}});
    path_ = host_->path(2);
  }
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
    }
  }

  std::unique_ptr<ModuleHost> host_;
  std::string path_;
};

// The worker keeps the command engine busy: every connect leaves relay words and their settling
// waits queued behind it, so the reset finds words in the engine whenever it comes. Its first
// argument is the module's path; it reports 'w' once it works, and at its end its last result and
// its longest call in milliseconds.
const ChildBody kWorker("ResetAndRemoval.worker", [](const ChildLink& link) {
  constexpr double kSettlingSeconds = 0.05;
  constexpr int kMaxRounds = 5000;
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) return failed("open", session);
  if (qozr9_setAttributeDouble(session, "", kSettlingTimeAttribute, kSettlingSeconds, nullptr) != 0) {
    return failed("settling time", session);
  }
  std::int32_t result = 0;
  std::int64_t longest = 0;
  const auto begun = Clock::now();
  for (int round = 0; round < kMaxRounds && result == 0; ++round) {
    if (round == 2) link.report('w');
    const auto start = Clock::now();
    result = round % 2 == 0 ? qozr9_connect(session, "r1->c7", nullptr) : qozr9_disconnect(session, "r1->c7", nullptr);
    longest = std::max(longest, millisecondsSince(start));
    if (millisecondsSince(begun) > 120'000) break;  // the reset never came
  }
  lastError(session);
  link.reportLine(std::to_string(result) + " " + std::to_string(longest));
  qozr9_closeSession(session, nullptr);
  return 0;
});

// Resets the module of its first argument and reports the result and its time in milliseconds.
const ChildBody kTimedReset("ResetAndRemoval.timedReset", [](const ChildLink& link) {
  const auto start = Clock::now();
  const std::int32_t result = qozr9_sessionless_reset(link.argument(0).c_str(), kTopology, nullptr);
  link.reportLine(std::to_string(result) + " " + std::to_string(millisecondsSince(start)));
  return 0;
});

// A call that meets the reset fails with one of two codes: while the reset builds the module
// again, its setup level is below the call's, and the call fails at once with the module's saved
// setup status (the helper's destruction left it there, or a setup in progress has none and the
// same code stands for it); once the reset is over, the session's handle is of an older
// generation.
TEST_F(ResetAndRemoval, AResetDuringAnotherProcesssWorkEndsPromptlyForBoth) {
  {
    ChildProcess first(kTimedReset, {path_});  // a new module holds no switch state until its first reset
    const std::string line = first.nextLine();
    EXPECT_EQ(line.substr(0, 2), "0 ") << "the first reset failed: " << line;
    ASSERT_EQ(first.wait(), 0);
  }
  ChildProcess worker(kWorker, {path_});
  ASSERT_EQ(worker.next(), 'w');

  ChildProcess resetter(kTimedReset, {path_});
  std::int32_t resetResult = -1;
  long long resetMs = -1;
  const std::string resetLine = resetter.nextLine();
  ASSERT_EQ(std::sscanf(resetLine.c_str(), "%d %lld", &resetResult, &resetMs), 2) << resetLine;
  EXPECT_EQ(resetResult, 0) << "the reset failed";
  EXPECT_LT(resetMs, std::chrono::milliseconds(kResetBound).count()) << "the reset stalled";
  EXPECT_EQ(resetter.wait(), 0);

  std::int32_t workResult = 0;
  long long longestCallMs = -1;
  const std::string workLine = worker.nextLine();
  ASSERT_EQ(std::sscanf(workLine.c_str(), "%d %lld", &workResult, &longestCallMs), 2) << workLine;
  EXPECT_THAT(workResult, ::testing::AnyOf(kSessionInvalidated, kSetupIncomplete))
      << "the other process's session outlived the reset";
  EXPECT_LT(longestCallMs, std::chrono::milliseconds(kResetBound).count()) << "a call stalled behind the reset";
  EXPECT_EQ(worker.wait(), 0);
}

TEST_F(ResetAndRemoval, ASurpriseRemovalOfAbsentHardwareEndsPromptly) {
  const auto start = Clock::now();
  bool ok = false;
  const std::string answer = host_->process().control("surprise-remove d21", &ok);
  const std::int64_t elapsed = millisecondsSince(start);
  EXPECT_TRUE(ok) << answer;
  EXPECT_LT(elapsed, std::chrono::milliseconds(kRemovalBound).count()) << "the removal polled the absent hardware";
  EXPECT_NE(host_->log().find("removed PCI\\VEN_"), std::string::npos) << host_->log();
}

}  // namespace
}  // namespace e2e
