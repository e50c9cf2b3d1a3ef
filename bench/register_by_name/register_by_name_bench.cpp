// What a by-name register read costs a user: the generated proxy's request through the device
// host to the named dispatcher and the register, compared with the device-host test driver's
// minimal round trip measured in the same run (one host at a time on one machine root).
#include <windows.h>

#include <benchmark/benchmark.h>
#include <setupapi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zr9/identity.h>

#include "qoapal/device_interface_proxy.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"
#include "device_host_probe.h"
#include "test_driver_protocol.h"

extern char** environ;

namespace {

class ModuleProxy final : public nQOAPAL000::tDeviceInterfaceProxy, public qozr9::tInterfaceProxyRequests_qozr9 {};

using zr9bench::firstInterfacePath;
using zr9bench::opens;

std::filesystem::path& root() {
  static std::filesystem::path r;
  return r;
}

// One device host with one module for the life of one benchmark; the module's log keeps nothing
// so that both sides pay the same.
struct Host {
  pid_t pid = -1;
  std::string path;
  explicit Host(const char* driver, const char* limits = "direct-copies=1") {
    const char* argv[] = {DEVHOST_PROGRAM, "--driver", driver, "--module", "model=TK21,chassis=1,slot=2,serial=BE7C",
                          "--limits", limits, nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid = -1;
      return;
    }
    for (int i = 0; i < 500 && path.empty(); ++i) {
      const std::string listed = firstInterfacePath();
      if (!listed.empty() && opens(listed)) path = listed;
      if (path.empty()) usleep(10000);
    }
  }
  ~Host() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_MinimalRoundTrip(benchmark::State& state) {
  Host host(ECHO_DRIVER);
  HANDLE device = CreateFileA(host.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the echo device");
    return;
  }
  std::uint8_t input[16] = {}, output[16] = {};
  for (auto _ : state) {
    OVERLAPPED overlapped{};
    DWORD bytes = 0;
    if (!DeviceIoControl(device, devhost_test::kEcho, input, sizeof input, output, sizeof output, &bytes, &overlapped)) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(output);
  }
  CloseHandle(device);
}

// The name is copied from the caller straight out of its memory, or (limits "direct-copies=0") as a
// second round trip over its connection.
void readRegisterByName(benchmark::State& state, const char* limits) {
  Host host(BRINGUP_DRIVER, limits);
  ModuleProxy proxy;
  nQOAPALS100::tStatus status;
  proxy.open(host.path.c_str(), status);
  if (status.isFatal()) {
    state.SkipWithError("cannot open the module");
    return;
  }
  static const char kName[] = "ZR9BaseRegMap_Ver18.1.0f0";
  for (auto _ : state) {
    nQOAPALS100::tStatus read;
    benchmark::DoNotOptimize(proxy.readRegister(kName, sizeof kName - 1, 0x80000000, read));
    if (read.code != 0) {
      state.SkipWithError("read failed");
      break;
    }
  }
  proxy.close();
}
void BM_ReadRegisterByName(benchmark::State& state) { readRegisterByName(state, "direct-copies=1"); }
void BM_ReadRegisterByNameCopyingOverTheConnection(benchmark::State& state) {
  readRegisterByName(state, "direct-copies=0");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "zr9-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  root() = pattern;
  setenv("STANDIN_ROOT", root().c_str(), 1);
  // The machine is shared and its load changes from second to second: the two sides run in
  // alternating short rounds, each round gives a ratio, and the median ratio is the figure.
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark(("BM_MinimalRoundTrip" + suffix).c_str(), BM_MinimalRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ReadRegisterByName" + suffix).c_str(), BM_ReadRegisterByName)->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_ReadRegisterByNameCopyingOverTheConnection",
                               BM_ReadRegisterByNameCopyingOverTheConnection)
      ->UseRealTime();
  struct Reporter : benchmark::ConsoleReporter {
    double byName[kRounds] = {}, minimal[kRounds] = {}, overConnection = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        const std::string name = run.benchmark_name();
        if (name.find("OverTheConnection") != std::string::npos) {
          overConnection = run.GetAdjustedRealTime();
          continue;
        }
        const std::size_t at = name.find("/round:");
        if (at == std::string::npos) continue;
        const int round = std::atoi(name.c_str() + at + 7);
        if (round < 0 || round >= kRounds) continue;
        (name.rfind("BM_Minimal", 0) == 0 ? minimal : byName)[round] = run.GetAdjustedRealTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<double> ratios, minimals;
  for (int round = 0; round < kRounds; ++round) {
    if (reporter.byName[round] > 0 && reporter.minimal[round] > 0) {
      ratios.push_back(reporter.byName[round] / reporter.minimal[round]);
      minimals.push_back(reporter.minimal[round]);
    }
  }
  if (!ratios.empty()) {
    std::printf("by-name register read / minimal request round trip, per round:");
    for (double ratio : ratios) std::printf(" %.2fx", ratio);
    std::sort(ratios.begin(), ratios.end());
    std::sort(minimals.begin(), minimals.end());
    std::printf("\nby-name register read / minimal request round trip: %.2fx, the median of %zu rounds (target <= 1.5)\n",
                ratios[ratios.size() / 2], ratios.size());
    if (reporter.overConnection > 0) {
      std::printf("the same with every copy from the caller over its connection: %.2fx\n",
                  reporter.overConnection / minimals[minimals.size() / 2]);
    }
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(root(), ignored);
  return 0;
}
