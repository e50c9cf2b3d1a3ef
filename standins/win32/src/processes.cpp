// Other processes by id: a process handle remembers the pid and the process's start time, so a
// pid taken over by a new process is not mistaken for the old one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "handle_table.h"

namespace standin {
namespace {

struct ProcessState {
  bool exists = false;
  bool zombie = false;
  unsigned long long startTime = 0;
  int exitStatus = 0;  // the wait status the kernel keeps for a zombie
  pid_t group = 0;     // thread-group id: a thread id is no process id
};

ProcessState readState(pid_t pid) {
  ProcessState state;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return state;
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return state;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Field 3 is the state; 22 the start time; 52 the exit code.
  for (int index = 3; fields >> field; ++index) {
    if (index == 3) state.zombie = field == "Z" || field == "X";
    if (index == 22) state.startTime = std::stoull(field);
    if (index == 52) state.exitStatus = std::stoi(field);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("Tgid:", 0) == 0) state.group = static_cast<pid_t>(std::stol(line.substr(5)));
  }
  state.exists = state.group == pid;
  return state;
}

DWORD exitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return static_cast<DWORD>(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return 128u + static_cast<DWORD>(WTERMSIG(waitStatus));
  return 0;
}

class ProcessObject final : public HandleObject {
 public:
  ProcessObject(pid_t pid, unsigned long long startTime) : HandleObject(HandleKind::Other), pid_(pid), startTime_(startTime) {}

  DWORD exitCode() const {
    // A child of ours: its status without reaping it.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == pid_) {
        return info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status)
                                          : 128u + static_cast<DWORD>(info.si_status);
      }
    }
    const ProcessState state = readState(pid_);
    if (!state.exists || state.startTime != startTime_) return 0;
    return state.zombie ? exitCodeOf(state.exitStatus) : STILL_ACTIVE;
  }

 private:
  pid_t pid_;
  unsigned long long startTime_;
};

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
  if (processId == 0 || processId > static_cast<DWORD>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto pid = static_cast<pid_t>(processId);
  if (::kill(pid, 0) != 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ProcessState state = readState(pid);
  if (!state.exists) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = insertHandle(std::make_shared<ProcessObject>(pid, state.startTime));
  if (handle == nullptr) return nullptr;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = std::dynamic_pointer_cast<ProcessObject>(lookupHandle(process));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->exitCode();
  return TRUE;
}

}  // extern "C"
