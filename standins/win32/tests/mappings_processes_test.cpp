// File mappings shared between handles and processes, _wfopen, and other processes' exit codes.
#include <windows.h>

#include <gtest/gtest.h>
#include <io.h>
#include <share.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "scratch_paths.h"
#include "standin/machine_root.h"
#include "zr9test/child_process.h"
#include "zr9test/machine_root.h"

namespace {

using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

// These tests run Win32 file, mapping and process calls and compare the results with what POSIX
// calls and the host file system show. Shared state is the file below the machine root, which the
// test and its child process each open for themselves by the same path. A child body returns a
// small exit code, with 0 for success, and the test reads it through wait(). Last-error values are
// checked straight after the call that set them, since a later call may replace them.
constexpr const char16_t* kFile = u"C:\\Mapped\\table.bin";

// OPEN_ALWAYS creates the file on the first call and opens the existing one later. The folder is
// made first because CreateFileW creates no parent folders, and both share flags let further
// read-write opens succeed while earlier handles are open.
HANDLE openShared() {
  std::filesystem::create_directories(standin::machineRoot() / "C" / "Mapped");
  return CreateFileW(kFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
}

// Maps the file the test mapped, reads the test's word and writes one back.
const ChildBody kMapper("Win32FileMappings.mapper", [](const ChildLink&) {
  HANDLE file = openShared();
  HANDLE childMapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  auto* childView = static_cast<volatile std::uint32_t*>(MapViewOfFile(childMapping, FILE_MAP_WRITE, 0, 0, 8192));
  // 8192 bytes hold 2048 words of four bytes, so index 2047 is the last word and covers bytes 8188
  // to 8191. The null check must come before the read.
  const bool seen = childView != nullptr && childView[2047] == 0xA5A5A5A5u;
  // The reply is written only when the test's word was seen, so a 7 in word 0 proves sharing in
  // both directions.
  if (seen) childView[0] = 7;
  // The cast drops volatile, which does not convert implicitly to the pointer type UnmapViewOfFile
  // takes.
  if (childView != nullptr) UnmapViewOfFile(const_cast<std::uint32_t*>(childView));
  // The two calls fail differently: CreateFileMappingW returns null, CreateFileW returns
  // INVALID_HANDLE_VALUE.
  if (childMapping != nullptr) CloseHandle(childMapping);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return seen ? 0 : 1;
});

// Two opens of one file see each other's writes, in this process and in a child process; the
// short file grows to the mapping's size; the view outlives its mapping handle.
TEST(Win32FileMappings, ViewsOfOneFileAreShared) {
  const standin_test::ScratchPath scratch(u"C:\\Mapped");
  HANDLE first = openShared();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The scratch folder was just removed, so the file is new and has zero bytes here; the mapping
  // size is what extends it.
  HANDLE mapping = CreateFileMappingW(first, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  ASSERT_NE(mapping, nullptr);
  struct stat info{};
  ASSERT_EQ(::stat((zr9test::machineRoot() / "C/Mapped/table.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 8192);
  auto* view = static_cast<volatile std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 8192));
  ASSERT_NE(view, nullptr);
  // Closed early on purpose: view is still written and read further down.
  EXPECT_TRUE(CloseHandle(mapping));

  HANDLE second = openShared();
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // A successful OPEN_ALWAYS on an existing file still sets this code, so it does not signal a
  // failure here.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // A size of 0 takes the file's present length, 8192, and a view length of 0 maps to the end of
  // the mapping. That makes other[2047] a valid index.
  HANDLE secondMapping = CreateFileMappingW(second, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(secondMapping, nullptr);
  auto* other = static_cast<volatile std::uint32_t*>(MapViewOfFile(secondMapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(other, nullptr);
  view[2047] = 0xA5A5A5A5u;
  EXPECT_EQ(other[2047], 0xA5A5A5A5u);

  // The child must start after word 2047 is written, and view must stay mapped until it has ended,
  // because word 0 is read through it next.
  ChildProcess child(kMapper);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(view[0], 7u);

  EXPECT_TRUE(UnmapViewOfFile(const_cast<std::uint32_t*>(other)));
  // The address stopped being a view with the call above, so unmapping it again must fail.
  EXPECT_FALSE(UnmapViewOfFile(const_cast<std::uint32_t*>(other)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_TRUE(UnmapViewOfFile(const_cast<std::uint32_t*>(view)));
  CloseHandle(secondMapping);
  CloseHandle(second);
  CloseHandle(first);
}

TEST(Win32FileMappings, RefusesWhatIsNotProvided) {
  const standin_test::ScratchPath scratch(u"C:\\Mapped");  // the file starts empty
  HANDLE file = openShared();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));  // empty file, no size
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 16, u"Named"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // INVALID_HANDLE_VALUE asks for a mapping without a file behind it, which is refused like a
  // named one.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 16, nullptr);
  ASSERT_NE(mapping, nullptr);
  // One byte more than the 16-byte mapping is refused.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 17), nullptr);
  CloseHandle(mapping);
  CloseHandle(file);
}

// A "wb" stream is binary: it has a descriptor and a system handle, and truncates.
TEST(Win32CrtFiles, WfopenWriteBinaryHasAHandle) {
  const standin_test::ScratchPath scratch(u"C:\\Locks");
  std::filesystem::create_directories(zr9test::machineRoot() / "C" / "Locks");
  FILE* stream = _wfopen(u"C:\\Locks\\one", u"wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fputs("abc", stream), 1);
  std::fclose(stream);
  // The second open must empty the file: three bytes were written before, and nothing is written
  // through this stream, so the size check expects 0.
  stream = _wfopen(u"C:\\Locks\\one", u"wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), INVALID_HANDLE_VALUE);
  std::fclose(stream);
  EXPECT_EQ(std::filesystem::file_size(zr9test::machineRoot() / "C/Locks/one"), 0u);
  EXPECT_EQ(_wfopen(u"C:\\NoSuchFolder\\x", u"wb"), nullptr);
}

// The two high return values tell a failed open from a failed query. Neither can be mistaken for
// the codes expected below: 3, or STILL_ACTIVE.
DWORD exitCodeOf(pid_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return 0xFFFFFFFF;
  DWORD code = 0;
  const BOOL ok = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ok ? code : 0xFFFFFFFE;
}

TEST(Win32Processes, ExitCodesOfRunningExitedAndMissingProcesses) {
  EXPECT_EQ(exitCodeOf(::getpid()), static_cast<DWORD>(STILL_ACTIVE));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::close(ready[0]);
    ::pause();
    ::_exit(0);
  }
  const pid_t exiter = ::fork();
  // _exit ends the child at once, so the forked copy does not go on running the tests.
  if (exiter == 0) ::_exit(3);
  ::close(ready[1]);
  ::close(ready[0]);

  EXPECT_EQ(exitCodeOf(sleeper), static_cast<DWORD>(STILL_ACTIVE));
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the process unreaped, so its id and status still exist
  // for the next check.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(exiter), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(exitCodeOf(exiter), 3u);  // exited, not yet reaped

  // Opened while the process is alive, to show that a handle taken earlier reports the code after
  // the process dies.
  HANDLE held = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(sleeper));
  ASSERT_NE(held, nullptr);
  ::kill(sleeper, SIGKILL);
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(sleeper), &info, WEXITED | WNOWAIT), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(held, &code));
  // Death by a signal reads as 128 plus the signal number, so SIGKILL (9) gives 137.
  EXPECT_EQ(code, 128u + SIGKILL);
  CloseHandle(held);

  int status = 0;
  ::waitpid(exiter, &status, 0);
  ::waitpid(sleeper, &status, 0);
  // Only after waitpid has reaped the process is its id gone, and opening it then fails as an
  // invalid parameter.
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(exiter)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Opens process 1 as another user than root (nobody, when the test runs as root).
const ChildBody kOtherUser("Win32Processes.otherUser", [](const ChildLink&) {
  // The change of user happens in the child because it cannot be undone there; the test process
  // keeps its own rights. Codes 2, 3 and 4 tell apart a failed change, an open that succeeded and
  // a wrong error.
  if (::geteuid() == 0 && ::setuid(65534) != 0) return 2;
  if (OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 1) != nullptr) return 3;
  return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 4;
});

// A process the caller may not signal is refused with access denied.
TEST(Win32Processes, AnotherUsersProcessIsAccessDenied) {
  ChildProcess child(kOtherUser);
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
