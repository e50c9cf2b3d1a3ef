/*
 * Starts a device host as a child process, waits until its module can be opened, and stops and
 * reaps it at destruction. The constructor polls the interface list and leaves the path empty on
 * failure, while the destructor goes by the process id alone. Two benchmarks time bare socket
 * round trips against an echoing thread or process, as a floor for device requests. The reporter
 * stores the times of each run that succeeded, and its lookups search them from the newest back.
 */
#include "zr9bench/device_host.h"

#include <windows.h>

#include <fcntl.h>
#include <setupapi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <zr9/identity.h>

// Handed to both spawned programs, so they see the same environment as the benchmark, STANDIN_ROOT
// included.
extern char** environ;

namespace zr9bench {

namespace {

// Looks at index 0 of the present interfaces only. Any failing step gives an empty string, which
// the constructor takes as "not yet".
std::string firstInterfacePath() {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return {};
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  std::string path;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data)) {
    std::array<char, 256> storage{};
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // cbSize must be the size of the fixed structure, not of the buffer. A path that does not fit
    // in the 256 bytes makes the call fail and leaves the result empty.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, nullptr)) path = detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(set);
  return path;
}

// The host publishes an interface before its socket answers: only an open that succeeds says
// the module can be used.
bool opens(const std::string& path) {
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  CloseHandle(device);
  return true;
}

}  // namespace

DeviceHost::DeviceHost(const char* driver, const std::string& module, std::vector<std::string> extraArguments,
                       const std::filesystem::path& log) {
  std::vector<std::string> arguments = {DEVHOST_PROGRAM, "--driver", driver, "--module", module};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  // These pointers lead into the strings of arguments, which must not be changed or destroyed
  // before the spawn.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t output;
  posix_spawn_file_actions_init(&output);
  // The host's messages go to a log, not between the benchmark's lines.
  const char* root = std::getenv("STANDIN_ROOT");
  // An explicit log wins, then devhost.out under STANDIN_ROOT, then /dev/null. A root of /tmp/r
  // gives /tmp/r/devhost.out.
  const std::filesystem::path messages =
      !log.empty() ? log : root != nullptr ? std::filesystem::path(root) / "devhost.out" : "/dev/null";
  // The actions run in the order they are added: descriptor 1 must be open on the log before 2 is
  // made a copy of it. Each new host truncates the log.
  posix_spawn_file_actions_addopen(&output, 1, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&output, 1, 2);
  const int spawned = posix_spawn(&pid_, argv[0], &output, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&output);
  if (spawned != 0) {
    // Tells the destructor that there is no process to stop.
    pid_ = -1;
    return;
  }
  // A module starts within seconds, also on a loaded machine; give up after a minute.
  for (int i = 0; i < 6000 && path_.empty(); ++i) {
    const std::string listed = firstInterfacePath();
    if (!listed.empty() && opens(listed)) path_ = listed;
    // 6000 pauses of 10,000 microseconds make up the minute; the lookups add their own time.
    if (path_.empty()) usleep(10000);
  }
}

DeviceHost::~DeviceHost() {
  if (pid_ <= 0) return;
  // Stopped as an operator would, so it closes its modules; killed when it does not answer.
  const char* argv[] = {DEVHOST_PROGRAM, "--control", "stop", nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t control = -1;
  // Read as a wait status, 1 is not a normal exit. If the control program cannot be spawned, the
  // test below therefore still sends SIGTERM.
  int status = 1;
  if (posix_spawn(&control, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ) == 0) {
    waitpid(control, &status, 0);
  }
  posix_spawn_file_actions_destroy(&quiet);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) kill(pid_, SIGTERM);
  // Blocks until the host has ended, so the next host does not start beside this one.
  waitpid(pid_, nullptr, 0);
}

namespace {

void echoUntilShutdown(int fd) {
  char buffer[64];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
}

// A socket pair whose second end a thread of its own, or a child process, echoes until destruction.
class EchoPair {
 public:
  enum class Echo { Thread, Process };
  explicit EchoPair(Echo echo) {
    // On failure both ends stay at -1: made() is then false and the destructor returns at once.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_) != 0) return;
    if (echo == Echo::Thread) {
      echo_ = std::thread(echoUntilShutdown, ends_[1]);
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      echoUntilShutdown(ends_[1]);
      // Leaves without running the exit handlers and destructors that the child inherited from the
      // benchmark.
      _exit(0);
    }
  }
  ~EchoPair() {
    if (ends_[0] < 0) return;
    // This ends the echo loop, because its recv then returns 0. Closing alone would not do for a
    // child process, which holds its own copies of both ends. The descriptors are closed only
    // after the echo side has finished, so the thread never uses a closed one.
    shutdown(ends_[0], SHUT_RDWR);
    if (echo_.joinable()) echo_.join();
    if (child_ > 0) waitpid(child_, nullptr, 0);
    close(ends_[0]);
    close(ends_[1]);
  }
  EchoPair(const EchoPair&) = delete;
  EchoPair& operator=(const EchoPair&) = delete;
  bool made() const { return echo_.joinable() || child_ > 0; }
  void roundTrip() {
    char message[48] = {}, answer[64];
    send(ends_[0], message, sizeof message, MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(ends_[0], answer, sizeof answer, 0));
  }

 private:
  int ends_[2] = {-1, -1};
  std::thread echo_;
  pid_t child_ = -1;
};

}  // namespace

void bareSocketRoundTrips(benchmark::State& state) {
  EchoPair pair(EchoPair::Echo::Thread);
  if (!pair.made()) {
    state.SkipWithError("no socket pair");
    return;
  }
  for (auto _ : state) pair.roundTrip();
}

void bareRoundTripsAfterIdle(benchmark::State& state, int roundTrips, std::chrono::microseconds idle) {
  EchoPair pair(EchoPair::Echo::Process);
  if (!pair.made()) {
    state.SkipWithError("no socket pair");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < roundTrips; ++i) pair.roundTrip();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Counts only when the benchmark is registered with manual time. Round trips taking 0.0002 s
    // are reported as 0.0002 s, however long the idle pause is.
    state.SetIterationTime(elapsed.count());
    std::this_thread::sleep_for(idle);  // untimed, as a caller's wait between its requests
  }
}

void TimesReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& run : runs) {
    if (run.error_occurred) continue;
    times_.push_back({run.benchmark_name(), run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()});
  }
}

// Matches by substring, newest first, so a short part can hit a longer name: BM_ReadRegisterByName
// also matches BM_ReadRegisterByNameCopyingOverTheConnection. The pointer holds only until the
// next run is stored.
const TimesReporter::Times* TimesReporter::find(const std::string& part) const {
  for (auto it = times_.rbegin(); it != times_.rend(); ++it) {
    if (it->name.find(part) != std::string::npos) return &*it;
  }
  return nullptr;
}

double TimesReporter::realTime(const std::string& part) const {
  const Times* found = find(part);
  return found != nullptr ? found->real : 0;
}

double TimesReporter::cpuTime(const std::string& part) const {
  const Times* found = find(part);
  return found != nullptr ? found->cpu : 0;
}

}  // namespace zr9bench
