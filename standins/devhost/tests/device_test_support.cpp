/*
 * Runs the device host as a child process and drives it through short-lived runs of the same
 * program with --control. The constructor records the log size and the existing module folders,
 * spawns the host, then polls until it answers and its interfaces are listed. Those two records
 * let log() and the folder clean-up pick out what came after the start. Every way of ending the
 * host reaps the child and sets pid_ to -1, so a later stop(), kill() or waitExit() does nothing
 * to a process id the system may have reused.
 */
#include "device_test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zr9/identity.h>
#include <zr9test/machine_root.h>

extern char** environ;

namespace devhost_test {

namespace {
std::string hostProgram() { return DEVHOST_PROGRAM; }

std::filesystem::path logPath() { return zr9test::machineRoot() / "devhost" / "devhost.log"; }
std::filesystem::path modulesFolder() { return zr9test::machineRoot() / "devhost" / "modules"; }

// The error code makes a modules folder that does not exist yet give an empty set instead of an
// exception.
std::set<std::filesystem::path> moduleFolders() {
  std::set<std::filesystem::path> folders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(modulesFolder(), error)) folders.insert(entry.path());
  return folders;
}

// errorsToo: the program's standard error goes into output as well.
int runAndWait(const std::vector<std::string>& arguments, std::string* output, bool errorsToo = false) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (errorsToo) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the loop below, or read would never report the end of
  // the output. The output is drained before waitpid, since a child blocked on a full pipe would
  // never exit.
  close(pipeFds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  // -1 covers a missing pipe, a failed spawn and death by a signal, so no such case passes for
  // exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

GUID interfaceClass() {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  return guid;
}

HostProcess::HostProcess(const std::vector<std::string>& modules, const std::vector<std::string>& extra,
                         int readySeconds) {
  std::error_code noLog;
  const std::uintmax_t logSize = std::filesystem::file_size(logPath(), noLog);
  logStart_ = noLog ? 0 : logSize;
  foldersBefore_ = moduleFolders();
  std::vector<std::string> arguments = {hostProgram(), "--driver",
                                        TEST_DRIVER};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  for (const auto& module : modules) {
    arguments.push_back("--module");
    arguments.push_back(module);
  }
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start devhost");
  }
  // A host that ends at once (a refused module text, a driver that does not load) fails the start
  // without waiting out the whole bound.
  int exitStatus = 0;
  bool exited = false;
  const bool ready = eventually([&] {
    // A nonblocking wait that returns the pid has also reaped the child, which is why the exited
    // branch clears pid_ rather than calling kill().
    if (waitpid(pid_, &exitStatus, WNOHANG) == pid_) {
      exited = true;
      return true;
    }
    bool ok = false;
    control("status", &ok);
    return ok && interfacePaths().size() == modules.size();
  }, readySeconds);
  if (exited) {
    pid_ = -1;
    removeOwnModuleFolders();
    throw std::runtime_error("devhost ended before it published its modules (exit status " +
                             std::to_string(WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1) + ")");
  }
  if (!ready) {
    kill();  // the destructor of an object that never finished does not run
    removeOwnModuleFolders();
    throw std::runtime_error("devhost did not publish its modules");
  }
}

HostProcess::~HostProcess() {
  if (pid_ > 0) stop();
  removeOwnModuleFolders();
}

// Taking a fresh snapshot makes the folders present now count as older than this host, so its
// destructor leaves them alone.
std::set<std::filesystem::path> HostProcess::keepModuleFolders() {
  std::set<std::filesystem::path> before = std::move(foldersBefore_);
  foldersBefore_ = moduleFolders();
  return before;
}

// Ownership is judged only by the difference from the snapshot: any folder that appeared since is
// deleted, whoever created it.
void HostProcess::removeOwnModuleFolders() const {
  for (const auto& folder : moduleFolders()) {
    if (foldersBefore_.count(folder) != 0) continue;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

std::string HostProcess::control(const std::string& command, bool* ok) const {
  std::string output;
  const int status = runAndWait({hostProgram(), "--control", command}, &output);
  if (ok) *ok = status == 0;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string runControl(const std::string& command, bool* ok) {
  std::string output;
  const int status = runAndWait({hostProgram(), "--control", command}, &output, true);
  if (ok) *ok = status == 0;
  return output;
}

// The count must end the status line, and the comparison includes the space before the word. For
// count 1, the last ten characters must be " waiting=1"; a status ending in " waiting=12" yields
// "waiting=12" and does not match. The size check comes first because the unsigned subtraction
// would wrap on a shorter status.
bool HostProcess::awaitWaitingRequests(int count, int seconds) const {
  const std::string wanted = " waiting=" + std::to_string(count);
  return eventually(
      [&] {
        const std::string status = control("status");
        return status.size() >= wanted.size() &&
               status.compare(status.size() - wanted.size(), wanted.size(), wanted) == 0;
      },
      seconds);
}

int HostProcess::stop() {
  if (pid_ <= 0) return -1;
  // A host at its connection limit refuses the command until one of its connections has ended
  // (a handle just closed, the control connection before this one): asked again until it takes
  // it or has ended. One that never does is killed, and the stop fails.
  int status = 0;
  bool ended = false;
  const bool stopping = eventually([&] {
    bool ok = false;
    control("stop", &ok);
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    return ok || ended;
  });
  if (!stopping) {
    std::fprintf(stderr, "devhost_test: the device host never took the stop command\n");
    kill();
    return -1;
  }
  // If the poll already reaped the host, status is filled in and a second wait would find no
  // child. Otherwise this blocks, without a time limit, until the host has finished shutting down.
  if (!ended) waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HostProcess::kill() {
  // Without this guard, a pid of -1 would send SIGKILL to every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int HostProcess::waitExit() {
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HostProcess::log() const {
  std::ifstream in(logPath());
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(logPath(), error);
  // A log now shorter than the recorded start is read from its beginning.
  if (!error && size >= logStart_) in.seekg(static_cast<std::streamoff>(logStart_));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> interfacePaths() {
  std::vector<std::string> paths;
  const GUID guid = interfaceClass();
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return paths;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
    std::array<char, 256> storage{};
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // SetupAPI expects the size of the fixed structure here; the buffer's real size is passed
    // separately as 256. An interface whose path does not fit is left out of the list.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, nullptr)) paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

HANDLE openDevice(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

}  // namespace devhost_test
