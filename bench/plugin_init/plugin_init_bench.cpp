// What opening and closing a session by resource name costs through the plug-in, beside the bare
// qozr9 session of the same device-host module in the same run. The plug-in's road adds the
// framework lookups (the switch expert's item by name), a sessionless read of the current topology,
// the cross-process registry with its file locks, the engine session and the switch attributes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qoSwitchZR9.h"
#include "qozr9/qozr9.h"
#include "standin/expert_install.h"
#include "zr9bench/device_host.h"
#include "zr9test/run_root.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/plugin_version_install.h"
#include "zr9test/topology_install.h"

namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kOptions = "Simulate=False,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix";
// The expert's alias of the module in chassis 1, slot 2, or its numbered alias without chassis data.
constexpr const char* kNames[] = {"PXI1Slot2", "Switch1"};

// One device host with one TK21 module on a machine root of the run's own, with the plug-ins'
// data installed as the installer would.
struct Host {
  zr9test::RunRoot root{"zr9-init-bench", true};
  std::unique_ptr<zr9bench::DeviceHost> host;
  std::string path;  // the module's interface path
  std::string name;  // the resource name the expert gave it
  std::string failure;

  Host() {
    if (!root.made()) {
      failure = "no temporary machine root";
      return;
    }
    try {
      zr9test::installTopologyData();
      zr9test::installErrorTexts();
      zr9test::installPluginVersion();
      standin::sysapi::installSwitchExpert();
    } catch (const std::exception& e) {
      failure = e.what();
      return;
    }
    host = std::make_unique<zr9bench::DeviceHost>(QOZR9_DRIVER, "model=TK21,chassis=1,slot=2,serial=B48");
    path = host->path();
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
    const std::int32_t opened = qozr9_openSession(path, &session, nullptr);
    const std::int32_t closed = opened < 0 ? 0 : qozr9_closeSession(session, nullptr);
    if (opened < 0 || closed < 0) {
      char what[96];
      std::snprintf(what, sizeof what, "qozr9 open (0x%08X) or close (0x%08X) failed", static_cast<unsigned>(opened),
                    static_cast<unsigned>(closed));
      state.SkipWithError(what);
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
  zr9bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plugin = reporter.realTime("Plugin"), core = reporter.realTime("Core");
  int status = 1;
  if (plugin > 0 && core > 0) {
    std::printf("init + close of \"%s\" by resource name: %.0f us; qozr9 open + close of the module: %.0f us\n",
                host().name.c_str(), plugin, core);
    std::printf("  ratio %.1fx (target at most 10x)\n", plugin / core);
    status = 0;
  }
  benchmark::Shutdown();
  return status;
}
