// A process that dies holding the module's lock, or while it waits for it, holds up nobody: the
// device host's cleanup of its handles releases the lock, and the host ends without a leak.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_calls.h"
#include "module_host.h"
#include "module_proxy.h"
#include "zr9test/child_process.h"

namespace e2e {
namespace {

using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

constexpr int kWaitSeconds = 60;  // for a request to fall asleep on the lock, on a loaded machine

int failed(const char* what, std::uint64_t session = 0) {
  std::fprintf(stderr, "child check failed: %s %s\n", what, lastError(session).c_str());
  return 1;
}

// Each body's first argument is the module's path.
const ChildBody kReset("KilledLockHolder.reset", [](const ChildLink& link) {
  return qozr9_sessionless_reset(link.argument(0).c_str(), "TK21/2-Wire 4x64 Matrix", nullptr) == 0 ? 0
                                                                                                  : failed("reset");
});

// Takes the lock through the raw requests, reports 'L' and sleeps until it is killed.
const ChildBody kHoldTheLock("KilledLockHolder.holdTheLock", [](const ChildLink& link) {
  auto proxy = openModule(link.argument(0));
  if (!proxy) return failed("open holder");
  nQOAPALS100::tStatus status;
  proxy->acquireSwitchStateBuffer(status);
  if (status.code != 0) return failed("acquire");
  link.report('L');
  for (;;) ::pause();
});

// A qozr9 client that opens a session (which reads the module's state under its lock), reports
// 'o', waits for the test's go, connects the route of its second argument and reports 'c'.
const ChildBody kConnector("KilledLockHolder.connector", [](const ChildLink& link) {
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) return failed("open connector");
  link.report('o');
  link.awaitByte();
  if (qozr9_connect(session, link.argument(1).c_str(), nullptr) != 0) return failed("connect", session);
  link.report('c');
  link.reportLine(path(session, "r0", "c3"));
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close connector");
});

class KilledLockHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ModuleHost>(std::vector<ModuleSpec>{{"TK21", 2, "4b21", "", "", "", ""}});
    path_ = host_->path(2);
    ChildProcess reset(kReset, {path_});
    ASSERT_EQ(reset.wait(), 0);
  }

  std::unique_ptr<ChildProcess> lockHolder() {
    auto holder = std::make_unique<ChildProcess>(kHoldTheLock, std::vector<std::string>{path_});
    EXPECT_EQ(holder->next(), 'L');
    return holder;
  }

  std::unique_ptr<ChildProcess> connector(const char* route) {
    return std::make_unique<ChildProcess>(kConnector, std::vector<std::string>{path_, route});
  }

  // The host's count of client requests asleep in a wait of the driver's; -1 when it does not say.
  int waitingRequests() const {
    const std::string status = host_->process().control("status");
    const auto at = status.rfind(" waiting=");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 9);
  }

  // Lets the connector go and waits until its connect sleeps on the lock in the host (besides
  // the requests that wait already: a session's mapping of its state keeps one waiting).
  void connectBehindTheHolder(ChildProcess& connector) {
    const int before = waitingRequests();
    ASSERT_GE(before, 0);
    connector.send('g');
    EXPECT_TRUE(host_->process().awaitWaitingRequests(before + 1, kWaitSeconds))
        << "the connect did not wait for the lock";
    EXPECT_EQ(connector.next(0), -1) << "the connect went past the lock";
  }

  std::unique_ptr<ModuleHost> host_;
  std::string path_;
};

TEST_F(KilledLockHolder, AConnectWaitingForTheLockCompletesOnceTheHolderIsKilled) {
  auto waiting = connector("r0->c3");
  ASSERT_EQ(waiting->next(), 'o');
  auto holder = lockHolder();
  connectBehindTheHolder(*waiting);
  holder->kill();
  EXPECT_EQ(waiting->next(), 'c');
  EXPECT_EQ(waiting->nextLine(), "r0->c3");
  EXPECT_EQ(waiting->wait(), 0);
  EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
}

TEST_F(KilledLockHolder, AProcessKilledWhileItWaitsInAConnectLeavesTheModuleUsable) {
  auto victim = connector("r0->c4");
  ASSERT_EQ(victim->next(), 'o');
  auto holder = lockHolder();
  connectBehindTheHolder(*victim);
  victim->kill();
  holder->kill();
  auto next = connector("r0->c3");
  EXPECT_EQ(next->next(), 'o');
  next->send('g');
  EXPECT_EQ(next->next(), 'c');
  EXPECT_EQ(next->nextLine(), "r0->c3");
  EXPECT_EQ(next->wait(), 0);
  EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
