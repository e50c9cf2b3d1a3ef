// What a user waits for in software per connect + disconnect on a module served by the device
// host, beside two baselines of the same run: the same pair on an in-process simulated session of
// the same topology, and the relays' settling time read from the session. Each pair is timed on
// its own; the wait for the relays to settle lies outside the timed part, so the simulated command
// engine never holds the FIFO when the next pair starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qozr9/qozr9.h"
#include "zr9test/topology_install.h"

extern char** environ;

namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kRoute = "r0->c5";
constexpr std::uint32_t kSettlingTimeAttribute = 1250004;

bool hostAnswers() {
  pid_t pid = -1;
  const char* argv[] = {DEVHOST_PROGRAM, "--control", "status", nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One device host with one TK21 module on a temporary machine root for the whole run.
struct Host {
  pid_t pid = -1;
  std::filesystem::path root;
  std::string path;
  Host() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr9-device-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    setenv("STANDIN_ROOT", root.c_str(), 1);
    zr9test::installTopologyData();
    const char* argv[] = {DEVHOST_PROGRAM, "--driver", QOZR9_DRIVER, "--module", "model=TK21,chassis=1,slot=2,serial=B21",
                          nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid = -1;
      return;
    }
    // The host answers its control socket once its module has started.
    for (int i = 0; i < 300 && !hostAnswers(); ++i) usleep(100000);
    char paths[1024] = "";
    std::uint64_t needed = 0;
    if (qozr9_sessionless_getDeviceInterfacePaths(sizeof paths, &needed, paths, nullptr) >= 0) path = paths;
    if (!path.empty() && qozr9_sessionless_reset(path.c_str(), kTopology, nullptr) < 0) path.clear();
  }
  ~Host() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Host& host() {
  static Host h;
  return h;
}

double settlingSeconds = 0;

// Every pair's time of the last run of a benchmark: on a loaded machine a few pairs wait long
// for a processor, so the median is printed beside the mean.
struct PairTimes {
  std::vector<double> seconds;
  double at(double fraction) {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    return seconds[static_cast<std::size_t>(fraction * static_cast<double>(seconds.size() - 1))];
  }
};
PairTimes deviceTimes, inProcessTimes;

void connectDisconnect(benchmark::State& state, std::uint64_t session, PairTimes& times) {
  times.seconds.clear();
  double settling = 0;
  if (qozr9_getAttributeDouble(session, "", kSettlingTimeAttribute, &settling, nullptr) >= 0) settlingSeconds = settling;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = qozr9_connect(session, kRoute, nullptr) >= 0 && qozr9_disconnect(session, kRoute, nullptr) >= 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    times.seconds.push_back(elapsed.count());
    if (!done || qozr9_waitForSettle(session, 1000, nullptr) < 0) {
      state.SkipWithError("connect, disconnect or settle failed");
      break;
    }
  }
}

void BM_DeviceHostPair(benchmark::State& state) {
  std::uint64_t session = 0;
  if (host().path.empty() || qozr9_openSession(host().path.c_str(), &session, nullptr) < 0) {
    state.SkipWithError("no session on the device host's module");
    return;
  }
  connectDisconnect(state, session, deviceTimes);
  qozr9_closeSession(session, nullptr);
}
BENCHMARK(BM_DeviceHostPair)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_InProcessPair(benchmark::State& state) {
  std::uint64_t session = 0;
  if (qozr9_openSimulated(nullptr, kTopology, &session, nullptr) < 0) {
    state.SkipWithError("no simulated session");
    return;
  }
  connectDisconnect(state, session, inProcessTimes);
  qozr9_closeSession(session, nullptr);
}
BENCHMARK(BM_InProcessPair)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (host().path.empty()) {
    std::fprintf(stderr, "device connect bench: the device host's TK21 module did not come up\n");
    return 1;
  }
  struct Reporter : benchmark::ConsoleReporter {
    double device = 0, inProcess = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        const double seconds = run.GetAdjustedRealTime() / 1e6;  // the unit is microseconds
        if (run.benchmark_name().find("DeviceHost") != std::string::npos) device = seconds;
        if (run.benchmark_name().find("InProcess") != std::string::npos) inProcess = seconds;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.device > 0 && reporter.inProcess > 0 && settlingSeconds > 0) {
    std::printf("connect + disconnect through the device host: %.1f us per pair\n", reporter.device * 1e6);
    std::printf("  / the same pair in process (%.1f us): %.1fx\n", reporter.inProcess * 1e6,
                reporter.device / reporter.inProcess);
    std::printf("  / the settling time (%.0f us): %.1f%% (target under 10%%, aim under 3%%)\n", settlingSeconds * 1e6,
                100.0 * reporter.device / settlingSeconds);
    const double median = deviceTimes.at(0.5);
    std::printf("  median pair %.1f us (%.1f%% of the settling time), 90th percentile %.1f us; in process: median %.1f us\n",
                median * 1e6, 100.0 * median / settlingSeconds, deviceTimes.at(0.9) * 1e6, inProcessTimes.at(0.5) * 1e6);
  }
  benchmark::Shutdown();
  return 0;
}
