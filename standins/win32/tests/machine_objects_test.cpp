// Machine-wide named semaphores across real processes, and the thread calls of the C run time
// and the thread API (priority values, host thread names).
#include <windows.h>
#include <process.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "standin/machine_root.h"
#include "standin/threads.h"
#include "standin/win32_testing.h"
#include "zr9test/child_process.h"

namespace {

using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

// Object names are ASCII here: they travel to the other process as arguments.
std::string uniqueName(const char* stem) { return stem + std::to_string(::getpid()); }

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::size_t kernelObjectFiles() {
  std::error_code error;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(standin::machineRoot() / "kernel-objects", error)) {
    (void)entry;
    ++files;
  }
  return files;
}

// The other process names itself first, for the test to watch or kill it.
void reportOwnId(const ChildLink& link) { link.reportLine(std::to_string(::getpid())); }

pid_t idOf(ChildProcess& child) {
  const std::string line = child.nextLine();
  return line.empty() ? -1 : static_cast<pid_t>(std::stol(line));
}

// Whether the main thread of pid sleeps in a futex wait on a word of a mapped kernel object's
// file, as a wait on a machine semaphore does: its system call's address lies in that mapping.
bool sleepsOnAKernelObject(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string address;
  if (!(call >> number >> address) || number != SYS_futex) return false;
  const std::uintptr_t word = std::stoull(address, nullptr, 16);
  std::error_code error;
  const std::string folder =
      std::filesystem::canonical(standin::machineRoot() / "kernel-objects", error).string() + "/";
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    const std::size_t dash = range.find('-');
    if (path.rfind(folder, 0) != 0 || dash == std::string::npos) continue;
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (word >= start && word < end) return true;
  }
  return false;
}

// Waits until pid sleeps on a machine semaphore; false when it ended first, or never did within
// the patience for a process that hangs.
bool awaitSleepOnAKernelObject(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ChildProcess::kPatienceMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (sleepsOnAKernelObject(pid)) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text) || text.find(") Z") != std::string::npos) return false;  // ended
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The same object under the other spelling of its name: posts two, then waits for the test's post
// and says when it woke.
const ChildBody kPoster("Win32MachineSemaphores.poster", [](const ChildLink& link) {
  reportOwnId(link);
  HANDLE own = CreateSemaphoreW(nullptr, 0, 10, wide(link.argument(0)).c_str());
  if (own == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
  LONG previous = -1;
  if (!ReleaseSemaphore(own, 2, &previous) || previous != 0) return 2;
  link.report('p');
  link.awaitByte();
  if (WaitForSingleObject(own, INFINITE) != WAIT_OBJECT_0) return 3;
  link.report('w');
  CloseHandle(own);
  return 0;
});

TEST(Win32MachineSemaphores, TwoProcessesShareOneCount) {
  const std::string name = uniqueName("zr9-shared-");
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 10, wide("Global\\" + name).c_str());
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  ChildProcess child(kPoster, {name});
  const pid_t childId = idOf(child);
  ASSERT_GT(childId, 0);
  ASSERT_EQ(child.next(), 'p');
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  child.send('t');
  EXPECT_TRUE(awaitSleepOnAKernelObject(childId)) << "the child never waited on the semaphore";
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  ASSERT_EQ(child.next(), 'w') << "the post woke no wait of the other process";
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // the child took it

  // The maximum is the creator's, also for a second creator that asks for more.
  HANDLE second = CreateSemaphoreW(nullptr, 0, 100, wide("Local\\" + name).c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(ReleaseSemaphore(second, 11, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  CloseHandle(second);
  CloseHandle(semaphore);
  EXPECT_EQ(kernelObjectFiles(), 0u);  // gone with its last handle
}

// Holds the named semaphore (created with the count and maximum it is given) until the test says.
const ChildBody kHolder("Win32MachineSemaphores.holder", [](const ChildLink& link) {
  reportOwnId(link);
  HANDLE own = CreateSemaphoreW(nullptr, std::stol(link.argument(1)), std::stol(link.argument(2)),
                                wide(link.argument(0)).c_str());
  if (own == nullptr) return 1;
  link.report('h');
  link.awaitByte();
  CloseHandle(own);
  return 0;
});

TEST(Win32MachineSemaphores, ANewCreatorStartsFromItsOwnCountOnceEveryHolderIsGone) {
  struct Case {
    const char* what;
    bool killed;
  };
  for (const Case& c : {Case{"closed", false}, Case{"killed", true}}) {
    SCOPED_TRACE(c.what);
    const std::string name = uniqueName(c.killed ? "Global\\zr9-killed-" : "Global\\zr9-closed-");
    ChildProcess child(kHolder, {name, "5", "10"});
    const pid_t childId = idOf(child);
    ASSERT_GT(childId, 0);
    ASSERT_EQ(child.next(), 'h');
    HANDLE opened = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, wide(name).c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);  // the child's count of 5
    CloseHandle(opened);
    if (c.killed) {
      ::kill(childId, SIGKILL);
      EXPECT_EQ(child.wait(), -1) << "the holder ended before it was killed";
    } else {
      child.send('f');
      EXPECT_EQ(child.wait(), 0);
    }
    SetLastError(0);
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, wide(name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE fresh = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, wide(name).c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(fresh, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(fresh);
  }
  EXPECT_EQ(kernelObjectFiles(), 0u);
}

// A wait that gets a count reads nothing about the other holders; only a wait that finds the
// count exhausted, or times out, looks for dead ones.
TEST(Win32MachineSemaphores, OnlyAnExhaustedOrTimedOutWaitChecksTheOtherHolders) {
  const std::string name = uniqueName("Global\\zr9-holders-");
  ChildProcess child(kHolder, {name, "0", "2147483647"});
  ASSERT_GT(idOf(child), 0);
  ASSERT_EQ(child.next(), 'h');
  HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, wide(name).c_str());
  ASSERT_NE(semaphore, nullptr);

  const ULONGLONG before = standin_machineSemaphoreHolderChecks();
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    ASSERT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
  }
  EXPECT_EQ(standin_machineSemaphoreHolderChecks(), before) << "waits that got a count read /proc";

  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GT(standin_machineSemaphoreHolderChecks(), before) << "the exhausted wait checked no holder";

  CloseHandle(semaphore);
  child.send('f');
  EXPECT_EQ(child.wait(), 0);
}

TEST(Win32MachineSemaphores, RefusedNamesAndMixedWaits) {
  SetLastError(0);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"Global\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, std::u16string(300, u'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  // A long name (hashed into its file name) still names one object.
  const std::u16string longName = std::u16string(200, u'n') + wide(uniqueName("-"));
  HANDLE a = CreateSemaphoreW(nullptr, 1, 1, longName.c_str());
  HANDLE b = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, longName.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  const HANDLE both[] = {event, a};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseHandle(event);
  CloseHandle(a);
  CloseHandle(b);
}

unsigned threadEntry(void* argument) {
  *static_cast<DWORD*>(argument) = GetCurrentThreadId();
  return 7;
}

TEST(Win32Threads, BeginThreadExRunsTheEntryAndAnswersAHandle) {
  DWORD seen = 0;
  unsigned id = 0;
  const uintptr_t handle = _beginthreadex(nullptr, 0, &threadEntry, &seen, 0, &id);
  ASSERT_NE(handle, 0u);
  HANDLE thread = reinterpret_cast<HANDLE>(handle);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(seen, id);
  CloseHandle(thread);
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

TEST(Win32Threads, PrioritiesArePerThreadValues) {
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  standin_setNewThreadPriority(THREAD_PRIORITY_LOWEST);
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE proceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Events {
    HANDLE started;
    HANDLE proceed;
    int ownPriority;
  } events{started, proceed, 99};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID argument) -> DWORD {
        auto* e = static_cast<Events*>(argument);
        SetEvent(e->started);
        WaitForSingleObject(e->proceed, INFINITE);
        e->ownPriority = GetThreadPriority(GetCurrentThread());
        return 0;
      },
      &events, 0, nullptr);
  standin_setNewThreadPriority(THREAD_PRIORITY_NORMAL);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(started, INFINITE);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_FALSE(SetThreadPriority(thread, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);  // the caller's own is untouched
  SetEvent(proceed);
  WaitForSingleObject(thread, INFINITE);
  EXPECT_EQ(events.ownPriority, THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);  // ended
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x1234)), THREAD_PRIORITY_ERROR_RETURN);
  for (HANDLE h : {thread, started, proceed}) CloseHandle(h);
}

TEST(Win32Threads, DescriptionNamesTheHostThreadCutToFifteenBytes) {
  struct Case {
    const char16_t* description;
    const char* hostName;
  };
  const Case cases[] = {
      {u"qoswitchZR9", "qoswitchZR9"},
      {u"qoswitch_sae::Worker", "qoswitch_sae::W"},
      {u"abcdefghijklmn\u00e9", "abcdefghijklmn"},  // never cuts a character in two
  };
  for (const Case& c : cases) {
    std::string name;
    std::thread([&] {
      EXPECT_EQ(SetThreadDescription(GetCurrentThread(), c.description), S_OK);
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      name = buffer;
    }).join();
    EXPECT_EQ(name, c.hostName);
  }
  EXPECT_EQ(SetThreadDescription(GetCurrentThread(), nullptr), E_INVALIDARG);
}

}  // namespace
