// A device host for a benchmark, serving one module on the run's machine root (zr9test/run_root.h),
// and a reporter that keeps each run's times so that a benchmark prints ratios measured in the same run.
#pragma once
#include <sys/types.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zr9bench {

// A device host on the current machine root with the given driver and module text, stopped at
// destruction. `path` is the module's interface path once it opens; empty when the host or its
// module did not come up. Its messages go to `log`, by default devhost.out in the machine root.
class DeviceHost {
 public:
  DeviceHost(const char* driver, const std::string& module, std::vector<std::string> extraArguments = {},
             const std::filesystem::path& log = {});
  ~DeviceHost();
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// The floor of every device-host request, for ratios of the same run: one message to a thread
// that echoes it on a Unix socket pair, and its answer, per iteration.
void bareSocketRoundTrips(benchmark::State& state);

// The floor as a caller meets it after it waited for its relays to settle: per iteration,
// `roundTrips` round trips with another process (the device host is one), timed (manual time), then
// `idle` untimed. Both ends' processors have gone idle in the pause.
void bareRoundTripsAfterIdle(benchmark::State& state, int roundTrips, std::chrono::microseconds idle);

// The console table, plus each run's mean real and processor time per iteration by name.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Times of the last run whose name contains `part`, in the benchmark's time unit; 0 when none
  // ran or it failed.
  double realTime(const std::string& part) const;
  double cpuTime(const std::string& part) const;

 private:
  struct Times {
    std::string name;
    double real;
    double cpu;
  };
  const Times* find(const std::string& part) const;
  std::vector<Times> times_;
};

}  // namespace zr9bench
