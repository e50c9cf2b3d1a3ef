// The kernel platform layer through real client processes: a device host runs the platform test
// driver, and the tests talk to it with the Win32 device calls.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "device_test_support.h"
#include "mapping_helper.h"
#include "platform_driver_protocol.h"
#include "platform_test_support.h"

// Exercises sessions, held operations, taken-over requests, memory views and pool failures by
// sending device requests and comparing their Win32 errors with the counters the driver reports.
// The fixture gives each test a new host process and one open test handle, so an otherwise idle
// driver reports an open count of 1. Requests expected to block run on a second thread or in a
// client process, while the test's own thread changes the run state, releases them or polls the
// counters. Tests that quiesce the driver resume it before they end, and teardown closes the
// handle before it stops the host and checks the exit code.
extern char** environ;

namespace {

using namespace platform_driver;
using platform_test::Answer;
using platform_test::pathsOf;
using platform_test::request;
using devhost_test::eventually;
using devhost_test::HostProcess;
using devhost_test::MappingThread;
using devhost_test::kMapMemory;
using devhost_test::kUnmapMemory;

// A failed request becomes text such as "error 50", which equals none of the expected names, so a
// failed comparison prints the Win32 error.
std::string identify(HANDLE device) {
  const Answer answer = request(device, kIdentify, nullptr, 0, 16);
  return answer.ok ? std::string(answer.output.begin(), answer.output.end()) : "error " + std::to_string(answer.error);
}

// A failed or short answer leaves every counter at zero, which could satisfy a check for 0; the
// EXPECT_TRUE marks the test failed in that case, even when the call is made from a polling loop.
Stats stats(HANDLE testHandle) {
  const Answer answer = request(testHandle, kStats, nullptr, 0, sizeof(Stats));
  Stats result{};
  EXPECT_TRUE(answer.ok);
  if (answer.output.size() == sizeof result) std::memcpy(&result, answer.output.data(), sizeof result);
  return result;
}

// A started device host with one module, and a handle on each interface.
class PlatformDriver : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body but still run TearDown, which therefore
  // has to cope with a missing host or an unopened handle.
  void SetUp() override {
    host = std::make_unique<HostProcess>(std::vector<std::string>{"model=TK21,chassis=1,slot=2,serial=21"});
    const auto modulePaths = devhost_test::interfacePaths();
    const auto testPaths = pathsOf(kTestInterfaceClass);
    ASSERT_EQ(modulePaths.size(), 1u);
    ASSERT_EQ(testPaths.size(), 1u);
    modulesPath = modulePaths[0];
    testPath = testPaths[0];
    test = devhost_test::openDevice(testPath);
    ASSERT_NE(test, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (test != INVALID_HANDLE_VALUE) CloseHandle(test);
    if (host) {
      EXPECT_EQ(host->stop(), 0) << host->log();  // 0: no pool, page or handle left behind
      // Unloading ran the destructor the driver's static initialiser registered.
      EXPECT_NE(host->log().find("platform test driver: at-exit list ran"), std::string::npos) << host->log();
    }
  }
  // ASSERT_TRUE returns only from this helper: a refused change marks the test failed, but the
  // calling test carries on with its next line.
  void runState(RunStateAction action) { ASSERT_TRUE(request(test, kRunState, static_cast<std::uint32_t>(action)).ok); }

  std::unique_ptr<HostProcess> host;
  std::string modulesPath;
  std::string testPath;
  // Stays open for the whole test and is itself a session, so it accounts for one in every
  // openCount.
  HANDLE test = INVALID_HANDLE_VALUE;
};

TEST_F(PlatformDriver, EachPathOpensASessionOnItsOwnInterface) {
  EXPECT_EQ(modulesPath.substr(modulesPath.size() - 3), "\\00");
  EXPECT_EQ(testPath.substr(testPath.size() - 3), "\\01");
  HANDLE modules = devhost_test::openDevice(modulesPath);
  ASSERT_NE(modules, INVALID_HANDLE_VALUE);
  EXPECT_EQ(identify(modules), "modules");
  EXPECT_EQ(identify(test), "test");
  // The modules' interface does not serve the test interface's requests.
  const Answer refused = request(modules, kStats, nullptr, 0, sizeof(Stats));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, 50u);  // STATUS_NOT_SUPPORTED
  // The count spans both interfaces: the fixture's handle and the one on the modules' interface.
  EXPECT_EQ(stats(test).openCount, 2u);
  CloseHandle(modules);
  // The count is polled because the driver may see the close only after CloseHandle has returned.
  EXPECT_TRUE(eventually([&] { return stats(test).openCount == 1; }));
}

TEST_F(PlatformDriver, BusyOperationsWaitForResumeAndStoppedOnesFail) {
  runState(kQuiesceForStop);
  auto waiting = std::async(std::launch::async, [&] { return request(test, kHold, std::uint32_t{0xFFFFFFFF}); });
  // Still pending after 100 ms means the request is waiting; held stays 0 because a waiting
  // operation is not yet admitted.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(stats(test).held, 0u);
  runState(kResume);
  // The release must not be sent before the hold is admitted: it could find nothing to end, and
  // waiting.get() would then block on a hold that nobody releases.
  EXPECT_TRUE(eventually([&] { return stats(test).held == 1; }));
  ASSERT_TRUE(request(test, kRelease, nullptr, 0).ok);
  EXPECT_TRUE(waiting.get().ok);
  EXPECT_EQ(stats(test).lastHoldCode, 0);

  // A finite wait that expires.
  runState(kQuiesceForStop);
  // The driver stays quiesced, so the 40 ms run out before the operation is admitted.
  const Answer expired = request(test, kHold, std::uint32_t{40});
  EXPECT_FALSE(expired.ok);
  EXPECT_EQ(expired.error, 121u);  // STATUS_IO_TIMEOUT
  EXPECT_EQ(stats(test).lastHoldCode, -52007);

  // Stopped while it waits, and arriving while stopped: -52022, completed as 0xC0000001.
  auto stopped = std::async(std::launch::async, [&] { return request(test, kHold, std::uint32_t{0xFFFFFFFF}); });
  // The quiesce for stop made before the 40 ms case is still in force, so this request waits;
  // moving on to the quiesce for removal is what ends it, despite its unlimited timeout.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  runState(kQuiesceForRemoval);
  const Answer ended = stopped.get();
  EXPECT_FALSE(ended.ok);
  EXPECT_EQ(ended.error, 31u);  // STATUS_UNSUCCESSFUL
  EXPECT_EQ(stats(test).lastHoldCode, -52022);
  runState(kSetStopped);
  // Called directly on this thread: a stopped driver must refuse at once, since waiting here would
  // hang the test.
  EXPECT_EQ(request(test, kHold, std::uint32_t{0xFFFFFFFF}).error, 31u);
  EXPECT_EQ(stats(test).activeCount, 0u);
  runState(kResume);
}

// Starts the client program with the verb and path; answers its pid once it said "ready".
pid_t startClient(const std::string& verb, const std::string& path) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, so its "ready" line arrives at
  // the read below.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string program = PLATFORM_DRIVER_CLIENT;
  char* argv[] = {program.data(), const_cast<char*>(verb.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading; otherwise a client that exits without
  // printing would leave read() blocked instead of returning 0.
  close(pipeFds[1]);
  char text[16] = {};
  // Reading at most 15 bytes leaves the last zero of the buffer as the string's terminator.
  const ssize_t n = spawned == 0 ? read(pipeFds[0], text, sizeof text - 1) : -1;
  close(pipeFds[0]);
  if (spawned != 0) return -1;
  if (n <= 0 || std::string(text).rfind("ready", 0) != 0) {
    // A client that started but did not report ready is killed and reaped, so no process outlives
    // the failed start.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST_F(PlatformDriver, AnAlertedWaiterEndsWithInterruption) {
  runState(kQuiesceForStop);
  const pid_t client = startClient("hold", testPath);
  // The client prints "ready" before it sends the hold, so the request may not be in the driver
  // yet; that is why the alert is retried until it counts one.
  ASSERT_GT(client, 0);
  // The alert reaches the client's request once it waits in the driver.
  EXPECT_TRUE(eventually([&] { return host->control("alert " + std::to_string(client)) == "alerted 1"; }));
  EXPECT_TRUE(eventually([&] { return stats(test).lastHoldCode == -52025; }));
  int exitStatus = 0;
  waitpid(client, &exitStatus, 0);
  EXPECT_TRUE(WIFEXITED(exitStatus));
  // The client exits with the low seven bits of its Win32 error, so only a nonzero status is
  // checked here and the exact platform code comes from the stats.
  EXPECT_NE(WEXITSTATUS(exitStatus), 0);
  EXPECT_EQ(stats(test).activeCount, 0u);
  runState(kResume);
}

TEST_F(PlatformDriver, TakenOverRequestsStayPendingUntilTheDriverCompletesThem) {
  // Completing with 52011 leaves the request pending in the driver's hands, so it needs its own
  // thread; kFinishTaken, sent from this one, ends it.
  auto taken = std::async(std::launch::async, [&] { return request(test, kComplete, std::int32_t{kTakenOver}); });
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(eventually([&] { return request(test, kFinishTaken, nullptr, 0).ok; }));
  EXPECT_TRUE(taken.get().ok);
  // An ordinary negative code completes the request straight away with the matching Win32 error.
  EXPECT_EQ(request(test, kComplete, std::int32_t{-52019}).error, 122u);  // STATUS_BUFFER_TOO_SMALL
}

TEST_F(PlatformDriver, ViewsShowTheDeviceMemoryAndEndOneByOne) {
  MappingThread first(test, 4096);
  MappingThread second(test, 8192);
  ASSERT_NE(first.view(), nullptr);
  ASSERT_NE(second.view(), nullptr);
  EXPECT_NE(first.view(), second.view());
  EXPECT_EQ(stats(test).liveMappings, 2u);

  // Written through a view, read by the driver; written by the driver, seen in both views.
  first.view()[100] = 0x3C;
  std::uint8_t copied = 0;
  ASSERT_TRUE(request(test, kCopyOut, CopyRequest{reinterpret_cast<std::uint64_t>(&copied), 1, 100}).ok);
  EXPECT_EQ(copied, 0x3C);
  const char text[] = "from the caller";
  // The 16 bytes, terminator included, go to offsets 5000 to 5015: beyond the first view's 4096
  // bytes but inside the second's 8192, so only the second view can show them.
  ASSERT_TRUE(request(test, kCopyIn, CopyRequest{reinterpret_cast<std::uint64_t>(text), sizeof text, 5000}).ok);
  EXPECT_STREQ(reinterpret_cast<const char*>(second.view() + 5000), text);
  EXPECT_EQ(second.view()[100], 0x3C);

  // Another handle, or an address never mapped: success, nothing ends.
  HANDLE other = devhost_test::openDevice(testPath);
  const std::uint64_t firstAddress = reinterpret_cast<std::uint64_t>(first.view());
  // Views belong to the session that made them, so naming the first view's address through another
  // handle leaves it in place.
  const Answer elsewhere = request(other, kUnmapMemory, firstAddress);
  EXPECT_TRUE(elsewhere.ok);
  const Answer unknown = request(test, kUnmapMemory, std::uint64_t{0x1000});
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.bytes, 8u);
  CloseHandle(other);
  EXPECT_EQ(stats(test).liveMappings, 2u);
  EXPECT_FALSE(first.done());

  // 0x22FC04 ends exactly the view it names.
  EXPECT_TRUE(first.release());
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(stats(test).liveMappings, 1u);
  EXPECT_FALSE(second.done());
  EXPECT_STREQ(reinterpret_cast<const char*>(second.view() + 5000), text);
  EXPECT_TRUE(second.release());
  EXPECT_EQ(stats(test).liveMappings, 0u);
}

TEST_F(PlatformDriver, BadMappingRequestsMapNothing) {
  // Lengths on both sides of 24 are tried, so an input that is too long must be refused just like
  // one that is too short.
  for (const DWORD length : {23u, 25u}) {
    const std::vector<std::uint8_t> input(length);
    const Answer answer = request(test, kMapMemory, input.data(), length);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, 87u);
    EXPECT_EQ(answer.bytes, 0u);
  }

  MappingThread badEvent(test, 4096, 1, 1, 0, reinterpret_cast<HANDLE>(0x7777));
  // A refused mapping request ends by itself, so the thread is joined without a release.
  badEvent.join();
  EXPECT_FALSE(badEvent.ok());
  EXPECT_EQ(badEvent.view(), nullptr);
  MappingThread badKind(test, 4096, 1, 2);
  badKind.join();
  EXPECT_EQ(badKind.error(), 87u);
  EXPECT_EQ(badKind.view(), nullptr);

  // A read-only result variable: the view is made and undone at once, the variable keeps its value.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  const std::uint64_t before = 0x1122334455667788;
  std::memcpy(page, &before, sizeof before);
  ASSERT_EQ(mprotect(page, 4096, PROT_READ), 0);
  MappingThread readOnly(test, 4096, 1, 1, reinterpret_cast<std::uint64_t>(page));
  readOnly.join();
  EXPECT_FALSE(readOnly.ok());
  EXPECT_EQ(readOnly.error(), 87u);
  EXPECT_EQ(std::memcmp(page, &before, sizeof before), 0);
  munmap(page, 4096);
  EXPECT_EQ(stats(test).liveMappings, 0u);
}

TEST_F(PlatformDriver, KillingAClientThatHoldsAViewRemovesTheView) {
  const pid_t client = startClient("map", testPath);
  ASSERT_GT(client, 0);
  // No polling needed: the client says "ready" only after its view exists and 0x5A is written at
  // offset 0.
  EXPECT_EQ(stats(test).liveMappings, 1u);
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return stats(test).liveMappings == 0 && stats(test).openCount == 1; }));
  // What the killed client saw of the device memory stays the driver's.
  std::uint8_t first = 0;
  ASSERT_TRUE(request(test, kCopyOut, CopyRequest{reinterpret_cast<std::uint64_t>(&first), 1, 0}).ok);
  EXPECT_EQ(first, 0x5A);
}

TEST_F(PlatformDriver, RefusedPoolAllocationsFailCleanlyAndTheNextRequestWorks) {
  // Each allocation of opening a session in turn; the first that is not reached ends the loop.
  int refusedOpens = 0;
  // With n = 1 the first allocation of the open fails, with n = 2 the second, and so on. Once n
  // exceeds the number of allocations an open makes, the open succeeds and the loop stops.
  for (std::uint64_t n = 1; n < 16; ++n) {
    ASSERT_TRUE(request(test, kFailPool, n).ok);
    HANDLE handle = devhost_test::openDevice(testPath);
    // Zero disarms the failure, so one that was not reached cannot strike a later request.
    ASSERT_TRUE(request(test, kFailPool, std::uint64_t{0}).ok);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      break;
    }
    ++refusedOpens;
    EXPECT_EQ(GetLastError(), 8u) << n;  // STATUS_NO_MEMORY
  }
  EXPECT_GE(refusedOpens, 3);  // the session, its event, its map's mutex
  EXPECT_TRUE(eventually([&] { return stats(test).openCount == 1; }));

  int refusedMaps = 0;
  for (std::uint64_t n = 1; n < 16; ++n) {
    ASSERT_TRUE(request(test, kFailPool, n).ok);
    MappingThread mapping(test, 4096);
    // The outcome is read before disarming, so the armed failure still applies while the mapping
    // is being made.
    const bool mapped = mapping.view() != nullptr;
    ASSERT_TRUE(request(test, kFailPool, std::uint64_t{0}).ok);
    if (mapped) {
      EXPECT_TRUE(mapping.release());
      break;
    }
    // A failed mapping has already ended its request and only needs joining, whereas a successful
    // one stays pending until released.
    mapping.join();
    ++refusedMaps;
    EXPECT_EQ(mapping.error(), 8u) << n;
  }
  EXPECT_GE(refusedMaps, 3);  // the mapping object, its event, the partial descriptor
  // No refused attempt may leave a view behind, whichever allocation failed.
  EXPECT_EQ(stats(test).liveMappings, 0u);
  MappingThread works(test, 4096);
  EXPECT_NE(works.view(), nullptr);
  EXPECT_TRUE(works.release());
}

}  // namespace
