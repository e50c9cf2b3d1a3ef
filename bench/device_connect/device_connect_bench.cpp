// What a user waits for in software per connect + disconnect on a module served by the device
// host, beside two baselines of the same run: the same pair on an in-process simulated session of
// the same topology, and the relays' settling time read from the session; and a bare round trip on
// a local socket, the floor of each of the pair's requests. Each pair is timed on its own; the wait
// for the relays to settle lies outside the timed part, so the simulated command engine never
// holds the FIFO when the next pair starts.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qozr9/qozr9.h"
#include "zr9bench/device_host.h"
#include "zr9test/run_root.h"
#include "zr9test/topology_install.h"

namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kRoute = "r0->c5";
constexpr std::uint32_t kSettlingTimeAttribute = 1250004;

// One device host with one TK21 module, reset to the topology, on a machine root of the run's own.
struct Host {
  zr9test::RunRoot root{"zr9-device-bench", true};
  std::unique_ptr<zr9bench::DeviceHost> host;
  std::string path;
  Host() {
    if (!root.made()) return;
    zr9test::installTopologyData();
    host = std::make_unique<zr9bench::DeviceHost>(QOZR9_DRIVER, "model=TK21,chassis=1,slot=2,serial=B21");
    path = host->path();
    if (!path.empty() && qozr9_sessionless_reset(path.c_str(), kTopology, nullptr) < 0) path.clear();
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
  double processorSeconds = 0;  // of the calling thread, over the timed pairs
  double at(double fraction) {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    return seconds[static_cast<std::size_t>(fraction * static_cast<double>(seconds.size() - 1))];
  }
};
PairTimes deviceTimes, inProcessTimes;

double threadProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void connectDisconnect(benchmark::State& state, std::uint64_t session, PairTimes& times) {
  times.seconds.clear();
  times.processorSeconds = 0;
  double settling = 0;
  if (qozr9_getAttributeDouble(session, "", kSettlingTimeAttribute, &settling, nullptr) >= 0) settlingSeconds = settling;
  for (auto _ : state) {
    const double processorStart = threadProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool done = qozr9_connect(session, kRoute, nullptr) >= 0 && qozr9_disconnect(session, kRoute, nullptr) >= 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    times.processorSeconds += threadProcessorSeconds() - processorStart;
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

// The floor of each of the pair's requests: a bare round trip on a local socket.
void BM_BareSocketRoundTrip(benchmark::State& state) {
  zr9bench::bareSocketRoundTrips(state);
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The pair's floor as the pair meets it: its four requests follow the wait for the relays to
// settle, in which both ends' processors went idle.
void BM_FourBareRoundTripsAfterSettle(benchmark::State& state) {
  const double pause = settlingSeconds > 0 ? settlingSeconds : 0.003;
  zr9bench::bareRoundTripsAfterIdle(state, 4, std::chrono::microseconds(static_cast<long>(pause * 1e6)));
}
BENCHMARK(BM_FourBareRoundTripsAfterSettle)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (host().path.empty()) {
    std::fprintf(stderr, "device connect bench: the device host's TK21 module did not come up\n");
    return 1;
  }
  zr9bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double device = reporter.realTime("DeviceHost") / 1e6;  // the unit is microseconds
  const double inProcess = reporter.realTime("InProcess") / 1e6;
  if (device > 0 && inProcess > 0 && settlingSeconds > 0) {
    std::printf("connect + disconnect through the device host: %.1f us per pair\n", device * 1e6);
    std::printf("  / the same pair in process (%.1f us): %.1fx\n", inProcess * 1e6, device / inProcess);
    std::printf("  / the settling time (%.0f us): %.1f%% (target under 1%%, loaded under 3%%)\n", settlingSeconds * 1e6,
                100.0 * device / settlingSeconds);
    // Connect and disconnect each take the switch-state buffer and give it back: four requests.
    const double bare = reporter.realTime("BareSocket") / 1e6;
    if (bare > 0) {
      std::printf("  / four bare socket round trips (%.1f us each, the pair's four requests): %.2fx\n", bare * 1e6,
                  device / (4 * bare));
    }
    const double bareAfterSettle = reporter.realTime("AfterSettle") / 1e6;
    if (bareAfterSettle > 0) {
      std::printf("  / four bare round trips with another process after the same settling pause (%.1f us): %.2fx\n", bareAfterSettle * 1e6,
                  device / bareAfterSettle);
    }
    const double median = deviceTimes.at(0.5);
    std::printf("  median pair %.1f us (%.1f%% of the settling time), 90th percentile %.1f us; in process: median %.1f us\n",
                median * 1e6, 100.0 * median / settlingSeconds, deviceTimes.at(0.9) * 1e6, inProcessTimes.at(0.5) * 1e6);
    if (!deviceTimes.seconds.empty() && !inProcessTimes.seconds.empty()) {
      std::printf("  client processor time per pair %.1f us (target under 20 us); four bare round trips' %.1f us,"
                  " with another process after the pause %.1f us; in process %.1f us\n",
                  deviceTimes.processorSeconds / static_cast<double>(deviceTimes.seconds.size()) * 1e6,
                  4 * reporter.cpuTime("BareSocket"), reporter.cpuTime("AfterSettle"),
                  inProcessTimes.processorSeconds / static_cast<double>(inProcessTimes.seconds.size()) * 1e6);
    }
  }
  benchmark::Shutdown();
  return 0;
}
