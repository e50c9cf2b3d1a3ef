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

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <zr9/identity.h>

#include "qoapal/device_interface_proxy.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"
#include "test_driver_protocol.h"

extern char** environ;

namespace {

class ModuleProxy final : public nQOAPAL000::tDeviceInterfaceProxy, public qozr9::tInterfaceProxyRequests_qozr9 {};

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
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, nullptr)) path = detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(set);
  return path;
}

bool opens(const std::string& path) {
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  CloseHandle(device);
  return true;
}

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
BENCHMARK(BM_MinimalRoundTrip)->UseRealTime();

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
BENCHMARK(BM_ReadRegisterByName)->UseRealTime();
BENCHMARK(BM_ReadRegisterByNameCopyingOverTheConnection)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "zr9-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  root() = pattern;
  setenv("STANDIN_ROOT", root().c_str(), 1);
  struct Reporter : benchmark::ConsoleReporter {
    double byName = 0, overConnection = 0, minimal = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        if (run.benchmark_name() == "BM_ReadRegisterByName/real_time") byName = run.GetAdjustedRealTime();
        if (run.benchmark_name().find("OverTheConnection") != std::string::npos) overConnection = run.GetAdjustedRealTime();
        if (run.benchmark_name().find("Minimal") != std::string::npos) minimal = run.GetAdjustedRealTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.byName > 0 && reporter.minimal > 0) {
    std::printf("by-name register read / minimal request round trip: %.2fx (target <= 1.5)\n",
                reporter.byName / reporter.minimal);
  }
  if (reporter.overConnection > 0 && reporter.minimal > 0) {
    std::printf("the same with every copy from the caller over its connection: %.2fx\n",
                reporter.overConnection / reporter.minimal);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(root(), ignored);
  return 0;
}
