// A process that dies holding the module's lock, or while it waits for it, holds up nobody: the
// device host's cleanup of its handles releases the lock, and the host ends without a leak.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "client_calls.h"
#include "module_host.h"
#include "module_proxy.h"

namespace e2e {
namespace {

int failed(const char* what, std::uint64_t session = 0) {
  std::fprintf(stderr, "child check failed: %s %s\n", what, lastError(session).c_str());
  return 1;
}

class KilledLockHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ModuleHost>(std::vector<ModuleSpec>{{"TK21", 2, "4b21", "", "", "", ""}});
    path_ = host_->path(2);
    ChildProcess reset([&](ChildLink) {
      return qozr9_sessionless_reset(path_.c_str(), "TK21/2-Wire 4x64 Matrix", nullptr) == 0 ? 0 : failed("reset");
    });
    ASSERT_EQ(reset.wait(), 0);
  }

  // A helper that takes the lock through the raw requests and then sleeps.
  std::unique_ptr<ChildProcess> lockHolder() {
    auto holder = std::make_unique<ChildProcess>([&](ChildLink link) {
      auto proxy = openModule(path_);
      if (!proxy) return failed("open holder");
      nQOAPALS100::tStatus status;
      proxy->acquireSwitchStateBuffer(status);
      if (status.code != 0) return failed("acquire");
      link.report('L');
      for (;;) ::pause();
    });
    EXPECT_EQ(holder->next(), 'L');
    return holder;
  }

  // A qozr9 client that opens a session (which reads the module's state under its lock), reports
  // 'o', waits for the test's go, connects and reports 'c'.
  std::unique_ptr<ChildProcess> connector(const char* route) {
    return std::make_unique<ChildProcess>([&, route](ChildLink link) {
      std::uint64_t session = 0;
      if (qozr9_openSession(path_.c_str(), &session, nullptr) != 0) return failed("open connector");
      link.report('o');
      link.awaitByte();
      if (qozr9_connect(session, route, nullptr) != 0) return failed("connect", session);
      link.report('c');
      link.reportLine(path(session, "r0", "c3"));
      return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close connector");
    });
  }

  std::unique_ptr<ModuleHost> host_;
  std::string path_;
};

TEST_F(KilledLockHolder, AConnectWaitingForTheLockCompletesOnceTheHolderIsKilled) {
  auto waiting = connector("r0->c3");
  ASSERT_EQ(waiting->next(), 'o');
  auto holder = lockHolder();
  waiting->send('g');
  EXPECT_EQ(waiting->next(300), -1) << "the connect did not wait for the lock";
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
  victim->send('g');
  EXPECT_EQ(victim->next(300), -1);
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
