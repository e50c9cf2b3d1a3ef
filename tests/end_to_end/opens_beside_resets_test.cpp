// Opens, connects, disconnects and closes on one module while another process resets it again and
// again: a call that meets a reset answers what a reset gives its other users (the handle it made
// invalid, or the module it is still building), never an internal software error.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "zr9test/child_process.h"

namespace e2e {
namespace {

using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr int kResets = 100;
// What a reset gives the module's other users: a handle it made invalid, a module it is still
// building, and a wait for the module's lock that it ended (the lock is invalid from then on).
constexpr std::int32_t kSessionInvalidated = code(0xBFFA9179u);
constexpr std::int32_t kHelperDestroyed = code(0xBFFA50BCu);
constexpr std::int32_t kLockInvalidated = code(0xBFFA500Fu);

// Resets the module of its first argument kResets times once the test sends a byte, then reports
// one line: the number of resets that failed, and the first failure's code and details.
const ChildBody kResetter("OpensBesideResets.resetter", [](const ChildLink& link) {
  if (link.awaitByte() < 0) return 1;
  int failures = 0;
  std::string first;
  for (int i = 0; i < kResets; ++i) {
    const std::int32_t result = qozr9_sessionless_reset(link.argument(0).c_str(), kTopology, nullptr);
    if (result != 0 && failures++ == 0) first = std::to_string(result) + " " + lastError();
  }
  link.reportLine(std::to_string(failures) + " " + first);
  return 0;
});

// What each kind of call answered, with one set of details per code.
struct Answers {
  std::map<std::int32_t, int> counts;
  std::map<std::int32_t, std::string> details;

  void note(std::int32_t result, std::uint64_t session) {
    ++counts[result];
    if (result != 0 && details.count(result) == 0) details[result] = lastError(session);
  }
};

TEST(OpensBesideResets, EveryCallSucceedsOrAnswersWhatAResetGivesItsOtherUsers) {
  ModuleHost host({{"TK21", 2, "e21", "", "", "", ""}});
  const std::string path = host.path(2);
  ASSERT_EQ(qozr9_sessionless_reset(path.c_str(), kTopology, nullptr), 0) << lastError();

  ChildProcess resetter(kResetter, {path});
  ASSERT_TRUE(resetter.started());
  std::atomic<bool> resetsDone{false};
  std::string resetLine;
  std::thread watcher([&] {
    resetLine = resetter.nextLine();
    resetsDone = true;
  });

  std::map<std::string, Answers> answers;  // by call
  bool started = false;
  int rounds = 0;
  while (!resetsDone) {
    std::uint64_t session = 0;
    const std::int32_t opened = qozr9_openSession(path.c_str(), &session, nullptr);
    answers["open"].note(opened, 0);
    if (opened == 0) {
      answers["connect"].note(qozr9_connect(session, "r1->c7", nullptr), session);
      answers["disconnect"].note(qozr9_disconnect(session, "r1->c7", nullptr), session);
      answers["close"].note(qozr9_closeSession(session, nullptr), 0);
    }
    if (!started) {
      resetter.send('g');  // the resets begin while this loop runs
      started = true;
    }
    ++rounds;
  }
  watcher.join();
  EXPECT_EQ(resetter.wait(), 0);
  EXPECT_EQ(resetLine.substr(0, 2), "0 ") << "resets failed: " << resetLine;

  for (const auto& [call, answered] : answers) {
    for (const auto& [result, times] : answered.counts) {
      EXPECT_TRUE(result == 0 || result == kSessionInvalidated || result == kHelperDestroyed ||
                  result == kLockInvalidated)
          << call << " answered " << result << " (" << times << " of " << rounds
          << " rounds): " << answered.details.at(result);
    }
  }
  // The loop met the resets: some calls found their handle invalidated or the module being rebuilt.
  int metAReset = 0;
  std::string summary;
  for (const auto& [call, answered] : answers) {
    for (const auto& [result, times] : answered.counts) {
      metAReset += result != 0 ? times : 0;
      if (result != 0) summary += " " + call + "=" + std::to_string(result) + "x" + std::to_string(times);
    }
  }
  EXPECT_GT(metAReset, 0) << rounds << " rounds never met a reset";
  std::fprintf(stderr, "%d rounds beside %d resets:%s\n", rounds, kResets, summary.c_str());
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
