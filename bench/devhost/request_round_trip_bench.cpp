// What a user waits for on every request: DeviceIoControl through the device host (socket,
// IRP, driver dispatch, completion), compared with a bare round trip on a Unix socket pair
// measured in the same run.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>

#include "test_driver_protocol.h"
#include "zr9bench/device_host.h"
#include "zr9test/run_root.h"

namespace {

// One device host with the test driver on a machine root of the run's own, whatever STANDIN_ROOT
// held before.
struct Host {
  zr9test::RunRoot root{"zr9-bench", true};
  zr9bench::DeviceHost host{TEST_DRIVER, "model=TK11,chassis=1,slot=2"};
  const std::string& path() const { return host.path(); }
};

Host& host() {
  static Host h;
  return h;
}

void BM_DeviceHostRoundTrip(benchmark::State& state) {
  HANDLE device = CreateFileA(host().path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the device");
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
BENCHMARK(BM_DeviceHostRoundTrip)->UseRealTime();

void BM_BareSocketRoundTrip(benchmark::State& state) {
  zr9bench::bareSocketRoundTrips(state);
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (host().path().empty()) {
    std::fprintf(stderr, "devhost bench: the device host did not start a module that opens\n");
    return 1;
  }
  // Ratio against the baseline of the same run, printed after the table.
  zr9bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double device = reporter.realTime("DeviceHost"), bare = reporter.realTime("BareSocket");
  if (device > 0 && bare > 0) {
    std::printf("device-host round trip / bare socket round trip: %.1fx (target at most 1.5x)\n", device / bare);
  }
  benchmark::Shutdown();
  return 0;
}
