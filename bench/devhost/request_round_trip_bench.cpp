// What a user waits for on every request: DeviceIoControl through the device host (socket,
// IRP, driver dispatch, completion), compared with a bare round trip on a Unix socket pair
// measured in the same run.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <setupapi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <zr9/identity.h>

#include "device_host_probe.h"
#include "test_driver_protocol.h"

extern char** environ;

namespace {

using zr9bench::firstInterfacePath;
using zr9bench::opens;

// One device host on a temporary machine root for the whole run, whatever STANDIN_ROOT held
// before (the run replaces it for this process and the host it starts).
struct Host {
  pid_t pid = -1;
  std::filesystem::path root;
  std::string path;
  Host() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr9-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    setenv("STANDIN_ROOT", root.c_str(), 1);
    const char* argv[] = {DEVHOST_PROGRAM, "--driver", TEST_DRIVER, "--module", "model=TK11,chassis=1,slot=2", nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid = -1;
      return;
    }
    for (int i = 0; i < 500; ++i) {
      const std::string listed = firstInterfacePath();
      if (!listed.empty() && opens(listed)) {
        path = listed;
        break;
      }
      usleep(10000);
    }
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

void BM_DeviceHostRoundTrip(benchmark::State& state) {
  HANDLE device = CreateFileA(host().path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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
  int pair[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
  std::thread echo([fd = pair[1]] {
    char buffer[64];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
  });
  char message[48] = {}, answer[64];
  for (auto _ : state) {
    send(pair[0], message, sizeof message, MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(pair[0], answer, sizeof answer, 0));
  }
  shutdown(pair[0], SHUT_RDWR);
  echo.join();
  close(pair[0]);
  close(pair[1]);
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (host().path.empty()) {
    std::fprintf(stderr, "devhost bench: the device host did not start a module that opens\n");
    return 1;
  }
  // Ratio against the baseline of the same run, printed after the table.
  struct Reporter : benchmark::ConsoleReporter {
    double device = 0, bare = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        if (run.benchmark_name().find("DeviceHost") != std::string::npos) device = run.GetAdjustedRealTime();
        if (run.benchmark_name().find("BareSocket") != std::string::npos) bare = run.GetAdjustedRealTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.device > 0 && reporter.bare > 0) {
    std::printf("device-host round trip / bare socket round trip: %.1fx\n", reporter.device / reporter.bare);
  }
  benchmark::Shutdown();
  return 0;
}
