// What a by-name register read costs a user: the generated proxy's request through the device
// host to the named dispatcher and the register, compared with the device-host test driver's
// minimal round trip measured in the same run (one host at a time on one machine root).
#include <windows.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qoapal/device_interface_proxy.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"
#include "test_driver_protocol.h"
#include "zr9bench/device_host.h"
#include "zr9test/run_root.h"

namespace {

class ModuleProxy final : public nQOAPAL000::tDeviceInterfaceProxy, public qozr9::tInterfaceProxyRequests_qozr9 {};

// One device host with one module for the life of one benchmark; the module's log keeps nothing
// so that both sides pay the same.
struct Host {
  zr9bench::DeviceHost host;
  std::string path;
  explicit Host(const char* driver, const char* limits = "direct-copies=1")
      : host(driver, "model=TK21,chassis=1,slot=2,serial=BE7C", {"--limits", limits}), path(host.path()) {}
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
  zr9test::RunRoot root("zr9-bench", true);
  if (!root.made()) return 1;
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
  zr9bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<double> ratios, minimals;
  for (int round = 0; round < kRounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    const double byName = reporter.realTime("BM_ReadRegisterByName" + suffix);
    const double minimal = reporter.realTime("BM_MinimalRoundTrip" + suffix);
    if (byName > 0 && minimal > 0) {
      ratios.push_back(byName / minimal);
      minimals.push_back(minimal);
    }
  }
  const double overConnection = reporter.realTime("OverTheConnection");
  if (!ratios.empty()) {
    std::printf("by-name register read / minimal request round trip, per round:");
    for (double ratio : ratios) std::printf(" %.2fx", ratio);
    std::sort(ratios.begin(), ratios.end());
    std::sort(minimals.begin(), minimals.end());
    std::printf("\nby-name register read / minimal request round trip: %.2fx, the median of %zu rounds (target <= 1.3)\n",
                ratios[ratios.size() / 2], ratios.size());
    if (overConnection > 0) {
      std::printf("the same with every copy from the caller over its connection: %.2fx\n",
                  overConnection / minimals[minimals.size() / 2]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
