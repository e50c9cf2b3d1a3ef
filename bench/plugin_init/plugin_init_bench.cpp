// What opening and closing a session by resource name costs through the plug-in, beside the bare
// qozr9 session of the same device-host module in the same run. The plug-in's road adds the
// framework lookups (the switch expert's item by name), a sessionless read of the current topology,
// the cross-process registry with its file locks, the engine session and the switch attributes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qoSwitchZR9.h"
#include "qozr9/qozr9.h"
#include "standin/expert_install.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/plugin_version_install.h"
#include "zr9test/topology_install.h"

extern char** environ;

namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kOptions = "Simulate=False,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix";
// The expert's alias of the module in chassis 1, slot 2, or its numbered alias without chassis data.
constexpr const char* kNames[] = {"PXI1Slot2", "Switch1"};

int runQuietly(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One device host with one TK21 module on a machine root of the run's own, with the plug-ins'
// data installed as the installer would.
struct Host {
  pid_t pid = -1;
  std::filesystem::path root;
  std::string path;  // the module's interface path
  std::string name;  // the resource name the expert gave it
  std::string failure;

  Host() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr9-init-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      failure = "no temporary machine root";
      return;
    }
    root = pattern;
    setenv("STANDIN_ROOT", root.c_str(), 1);
    try {
      zr9test::installTopologyData();
      zr9test::installErrorTexts();
      zr9test::installPluginVersion();
      standin::sysapi::installSwitchExpert();
    } catch (const std::exception& e) {
      failure = e.what();
      return;
    }
    const char* argv[] = {DEVHOST_PROGRAM, "--driver", QOZR9_DRIVER, "--module",
                          "model=TK21,chassis=1,slot=2,serial=B48", nullptr};
    // The host's messages go to a log of its own, not between the benchmark's lines.
    const std::string log = (root / "devhost.out").string();
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    posix_spawn_file_actions_addopen(&output, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&output, 1, 2);
    const int spawned = posix_spawn(&pid, argv[0], &output, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&output);
    if (spawned != 0) {
      pid = -1;
      failure = "the device host did not start";
      return;
    }
    // The host answers its control socket once its module has started.
    for (int i = 0; i < 300 && runQuietly({DEVHOST_PROGRAM, "--control", "status"}) != 0; ++i) usleep(100000);
    char paths[1024] = "";
    std::uint64_t needed = 0;
    if (qozr9_sessionless_getDeviceInterfacePaths(sizeof paths, &needed, paths, nullptr) >= 0) path = paths;
    if (path.empty() || qozr9_sessionless_reset(path.c_str(), kTopology, nullptr) < 0) {
      failure = "the module did not come up";
      return;
    }
    // The first open loads the expert, which names the module; it stays loaded for the run.
    for (const char* candidate : kNames) {
      ViSession vi = 0;
      if (qoSwitchZR9_InitWithOptions(const_cast<ViChar*>(candidate), VI_FALSE, VI_FALSE, kOptions, &vi) == 0) {
        qoSwitchZR9_close(vi);
        name = candidate;
        return;
      }
    }
    ViStatus code = 0;
    char text[1024] = "";
    qoSwitchZR9_GetError(0, &code, sizeof text, text);
    failure = "no session by resource name: " + std::string(text);
  }
  ~Host() {
    if (pid > 0) {
      runQuietly({DEVHOST_PROGRAM, "--control", "stop"});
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

void BM_PluginInitCloseByName(benchmark::State& state) {
  ViChar* name = host().name.data();
  for (auto _ : state) {
    ViSession vi = 0;
    if (qoSwitchZR9_InitWithOptions(name, VI_FALSE, VI_FALSE, kOptions, &vi) != 0 || qoSwitchZR9_close(vi) != 0) {
      state.SkipWithError("init or close by resource name failed");
      break;
    }
  }
}
BENCHMARK(BM_PluginInitCloseByName)->Unit(benchmark::kMicrosecond);

void BM_CoreOpenClose(benchmark::State& state) {
  const char* path = host().path.c_str();
  for (auto _ : state) {
    std::uint64_t session = 0;
    if (qozr9_openSession(path, &session, nullptr) < 0 || qozr9_closeSession(session, nullptr) < 0) {
      state.SkipWithError("qozr9 open or close failed");
      break;
    }
  }
}
BENCHMARK(BM_CoreOpenClose)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!host().failure.empty()) {
    std::fprintf(stderr, "plug-in init bench: %s\n", host().failure.c_str());
    return 1;
  }
  struct Reporter : benchmark::ConsoleReporter {
    double plugin = 0, core = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        if (run.error_occurred) continue;
        if (run.benchmark_name().find("Plugin") != std::string::npos) plugin = run.GetAdjustedRealTime();
        if (run.benchmark_name().find("Core") != std::string::npos) core = run.GetAdjustedRealTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int status = 1;
  if (reporter.plugin > 0 && reporter.core > 0) {
    std::printf("init + close of \"%s\" by resource name: %.0f us; qozr9 open + close of the module: %.0f us\n",
                host().name.c_str(), reporter.plugin, reporter.core);
    std::printf("  ratio %.1fx (target at most 10x)\n", reporter.plugin / reporter.core);
    status = 0;
  }
  benchmark::Shutdown();
  return status;
}
