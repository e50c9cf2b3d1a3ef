// Machine-wide named semaphores across real processes, and the thread calls of the C run time
// and the thread API (priority values, host thread names).
#include <windows.h>
#include <process.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "standin/machine_root.h"
#include "standin/threads.h"
#include "standin/win32_testing.h"

namespace {

std::u16string uniqueName(const char16_t* stem) {
  std::u16string name = stem;
  for (char c : std::to_string(::getpid())) name += static_cast<char16_t>(c);
  return name;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void signal() const {
    const char byte = 1;
    EXPECT_EQ(::write(fds[1], &byte, 1), 1);
  }
  bool await() const {
    char byte = 0;
    return ::read(fds[0], &byte, 1) == 1;
  }
};

int exitStatusOf(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::size_t kernelObjectFiles() {
  std::error_code error;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(standin::machineRoot() / "kernel-objects", error)) {
    (void)entry;
    ++files;
  }
  return files;
}

TEST(Win32MachineSemaphores, TwoProcessesShareOneCount) {
  const std::u16string name = u"Global\\" + uniqueName(u"zr9-shared-");
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 10, name.c_str());
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  Pipe childPosted;
  Pipe parentTook;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The same object under the other spelling; posts two, then waits for the parent's post.
    HANDLE own = CreateSemaphoreW(nullptr, 0, 10, name.substr(7).c_str());
    if (own == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) ::_exit(1);
    LONG previous = -1;
    if (!ReleaseSemaphore(own, 2, &previous) || previous != 0) ::_exit(2);
    childPosted.signal();
    parentTook.await();
    if (WaitForSingleObject(own, 10000) != WAIT_OBJECT_0) ::_exit(3);
    CloseHandle(own);
    ::_exit(0);
  }
  ASSERT_TRUE(childPosted.await());
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  parentTook.signal();
  ::usleep(20000);  // lets the child reach its wait; the post below wakes it either way
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));  // wakes the child's wait
  EXPECT_EQ(exitStatusOf(child), 0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // the child took it

  // The maximum is the creator's, also for a second creator that asks for more.
  HANDLE second = CreateSemaphoreW(nullptr, 0, 100, (u"Local\\" + name.substr(7)).c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(ReleaseSemaphore(second, 11, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  CloseHandle(second);
  CloseHandle(semaphore);
  EXPECT_EQ(kernelObjectFiles(), 0u);  // gone with its last handle
}

TEST(Win32MachineSemaphores, ANewCreatorStartsFromItsOwnCountOnceEveryHolderIsGone) {
  struct Case {
    const char* what;
    bool killed;
  };
  for (const Case& c : {Case{"closed", false}, Case{"killed", true}}) {
    SCOPED_TRACE(c.what);
    const std::u16string name = uniqueName(c.killed ? u"Global\\zr9-killed-" : u"Global\\zr9-closed-");
    Pipe holding;
    Pipe finish;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HANDLE own = CreateSemaphoreW(nullptr, 5, 10, name.c_str());
      if (own == nullptr) ::_exit(1);
      holding.signal();
      finish.await();
      CloseHandle(own);
      ::_exit(0);
    }
    ASSERT_TRUE(holding.await());
    HANDLE opened = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);  // the child's count of 5
    CloseHandle(opened);
    if (c.killed) {
      ::kill(child, SIGKILL);
      EXPECT_EQ(exitStatusOf(child), 100 + SIGKILL);
    } else {
      finish.signal();
      EXPECT_EQ(exitStatusOf(child), 0);
    }
    SetLastError(0);
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE fresh = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, name.c_str());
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
  const std::u16string name = uniqueName(u"Global\\zr9-holders-");
  Pipe holding;
  Pipe finish;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE own = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, name.c_str());
    if (own == nullptr) ::_exit(1);
    holding.signal();
    finish.await();
    CloseHandle(own);
    ::_exit(0);
  }
  ASSERT_TRUE(holding.await());
  HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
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
  finish.signal();
  EXPECT_EQ(exitStatusOf(child), 0);
}

TEST(Win32MachineSemaphores, RefusedNamesAndMixedWaits) {
  SetLastError(0);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"Global\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, std::u16string(300, u'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  // A long name (hashed into its file name) still names one object.
  const std::u16string longName = std::u16string(200, u'n') + uniqueName(u"-");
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
