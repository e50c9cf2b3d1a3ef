// Two client processes on one module: what one commits the other reads, concurrent changes from
// several threads of two processes are all kept, and one process's reset invalidates the other's
// session until it reopens.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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
constexpr int kRounds = 25;  // odd: even threads end connected, odd ones disconnected

// A failed check inside a child: says what, and gives the child's exit status.
int failed(const char* what, std::uint64_t session = 0) {
  std::fprintf(stderr, "child check failed: %s %s\n", what, lastError(session).c_str());
  return 1;
}

// The names keep their order, so two joined lists are equal only if the relays were reported in
// the same order too. An empty list gives an empty line, which the test reading A's relays
// rejects.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

// Thread 2 gets "r2->c12". No two threads share a row or a column, so their routes cannot conflict
// and any lost change comes from the concurrency.
std::string routeOf(int thread) { return "r" + std::to_string(thread) + "->c" + std::to_string(10 + thread); }

// Each body's first argument is the module's path.
const ChildBody kReset("TwoClients.reset", [](const ChildLink& link) {
  return qozr9_sessionless_reset(link.argument(0).c_str(), kTopology, nullptr) == 0 ? 0 : failed("reset");
});

// The line goes out only after the connect has returned, so a parent that has read it knows the
// route is in place. The body then blocks until the parent sends a byte.
const ChildBody kConnectAndHold("TwoClients.connectAndHold", [](const ChildLink& link) {
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) return failed("open A");
  if (qozr9_connect(session, "r1->c7", nullptr) != 0) return failed("connect A", session);
  link.reportLine(joined(closedRelays(session)));
  link.awaitByte();  // keeps its session until B has looked
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close A");
});

// Reports two lines, the route first and the closed relays second; the parent must read them in
// this order.
const ChildBody kReadRoute("TwoClients.readRoute", [](const ChildLink& link) {
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) return failed("open B");
  link.reportLine(path(session, "r1", "c7"));
  link.reportLine(joined(closedRelays(session)));
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close B");
});

// Two threads, from the thread number in the second argument on, each toggle a route of their own.
const ChildBody kToggle("TwoClients.toggle", [](const ChildLink& link) {
  const int firstThread = std::stoi(link.argument(1));
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) return failed("open");
  // Both threads work through the one session opened above, so the calls compete within a session
  // as well as between the two processes. The counter is atomic because both threads add to it.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = firstThread; t < firstThread + 2; ++t) {
    threads.emplace_back([&, t] {
      const std::string route = routeOf(t);
      // Even steps connect and odd ones disconnect. With 25 rounds the last step is i = 24, a
      // connect; with 26 it is i = 25, a disconnect.
      const int rounds = t % 2 == 0 ? kRounds : kRounds + 1;
      for (int i = 0; i < rounds; ++i) {
        const std::int32_t result = i % 2 == 0 ? qozr9_connect(session, route.c_str(), nullptr)
                                               : qozr9_disconnect(session, route.c_str(), nullptr);
        // The counter goes up on each failing call, but only the first one is printed, since
        // failures++ yields the old value and that is 0 just once.
        if (result != 0 && failures++ == 0) std::fprintf(stderr, "toggle %s: 0x%08X\n", route.c_str(), result);
      }
    });
  }
  // The threads use the session and the counter by reference, so they must have ended before
  // either is read or closed.
  for (auto& thread : threads) thread.join();
  if (failures != 0) return failed("toggle", session);
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close");
});

// Meant to run once the toggling processes have ended. It reports one line for each of the four
// routes in thread order, then the number of closed relays.
const ChildBody kReadToggledRoutes("TwoClients.readToggledRoutes", [](const ChildLink& link) {
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) return failed("open check");
  for (int t = 0; t < 4; ++t) link.reportLine(path(session, "r" + std::to_string(t), "c" + std::to_string(10 + t)));
  link.reportLine(std::to_string(closedRelays(session).size()));
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close check");
});

// Works in step with the parent: it reports 'o', waits for a byte, then sends the result of the
// call on the old session and the route it gets after reopening.
const ChildBody kWorkAcrossAReset("TwoClients.workAcrossAReset", [](const ChildLink& link) {
  const char* modulePath = link.argument(0).c_str();
  std::uint64_t session = 0;
  if (qozr9_openSession(modulePath, &session, nullptr) != 0) return failed("open B");
  if (qozr9_connect(session, "r0->c1", nullptr) != 0) return failed("connect B", session);
  // Tells the parent that the session is open and in use, so the reset falls in the middle of its
  // life and not before it.
  link.report('o');
  link.awaitByte();  // A resets now
  // This call is expected to fail, so its result is passed on as a number for the parent to
  // compare and does not end the child.
  const std::int32_t invalidated = qozr9_connect(session, "r0->c2", nullptr);
  lastError(session);
  link.reportLine(std::to_string(invalidated));
  // The result is ignored because the session has been invalidated by now. The variable is then
  // reused for the handle of the new session.
  qozr9_closeSession(session, nullptr);
  lastError();
  if (qozr9_openSession(modulePath, &session, nullptr) != 0) return failed("reopen B");
  if (qozr9_connect(session, "r0->c2", nullptr) != 0) return failed("connect after reopening", session);
  link.reportLine(path(session, "r0", "c2"));
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : failed("close B");
});

// Each test gets a host and a module of its own. Even the reset runs in a child, so the test
// process makes no library call itself and the children are the only clients.
class TwoClients : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ModuleHost>(std::vector<ModuleSpec>{{"TK21", 2, "c21", "", "", "", ""}});
    path_ = host_->path(2);
    ChildProcess reset(kReset, {path_});
    ASSERT_EQ(reset.wait(), 0);
  }
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
    }
  }

  std::unique_ptr<ModuleHost> host_;
  std::string path_;
};

// Reading A's line first makes sure the route is connected before B starts. A is released only
// after B has ended, so B reads the route while A's session is still open.
TEST_F(TwoClients, ASecondProcessReadsTheRouteTheFirstConnected) {
  ChildProcess a(kConnectAndHold, {path_});
  const std::string closedByA = a.nextLine();
  ASSERT_FALSE(closedByA.empty());

  ChildProcess b(kReadRoute, {path_});
  EXPECT_EQ(b.nextLine(), "r1->c7");
  EXPECT_EQ(b.nextLine(), closedByA);
  EXPECT_EQ(b.wait(), 0);
  a.send('x');
  EXPECT_EQ(a.wait(), 0);
}

// Each thread toggles a route of its own; the last operation of each decides the final state.
TEST_F(TwoClients, ConcurrentChangesFromTwoProcessesOfTwoThreadsEachAreAllKept) {
  // The second argument is the first thread number: this process runs threads 0 and 1, the other
  // one 2 and 3.
  ChildProcess first(kToggle, {path_, "0"});
  ChildProcess second(kToggle, {path_, "2"});
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);

  ChildProcess check(kReadToggledRoutes, {path_});
  // Threads 0 and 2 finish with a connect, 1 and 3 with a disconnect. The count of two relays also
  // catches one left closed by a route that no longer answers.
  EXPECT_EQ(check.nextLine(), routeOf(0));
  EXPECT_EQ(check.nextLine(), "(failed)");  // no path between them
  EXPECT_EQ(check.nextLine(), routeOf(2));
  EXPECT_EQ(check.nextLine(), "(failed)");
  EXPECT_EQ(check.nextLine(), "2") << "one crosspoint relay per connected route";
  EXPECT_EQ(check.wait(), 0);
}

TEST_F(TwoClients, AResetByOneProcessInvalidatesTheOthersSessionUntilItReopens) {
  ChildProcess b(kWorkAcrossAReset, {path_});
  ASSERT_EQ(b.next(), 'o');
  ChildProcess a(kReset, {path_});
  // The reset must be complete before the byte is sent, or B could make its call while its session
  // is still valid.
  ASSERT_EQ(a.wait(), 0);
  b.send('r');
  // code() gives the signed value, the same form in which B printed its std::int32_t, so the two
  // decimal texts can be compared.
  EXPECT_EQ(b.nextLine(), std::to_string(code(0xBFFA9179)));
  EXPECT_EQ(b.nextLine(), "r0->c2");
  EXPECT_EQ(b.wait(), 0);
}

}  // namespace
}  // namespace e2e
