// What every driver register access costs: READ_/WRITE_REGISTER_ULONG on a mapped BAR0 (address
// routing in the I/O space, then the module) against the same accesses made on the module
// directly, in one run. The ratio is printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <standin/pxie/module_pci.h>

namespace {

struct Bench {
  std::filesystem::path folder;
  std::shared_ptr<standin::pxie::ModulePciFunction> function;
  PUCHAR bar0 = nullptr;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr9-hal-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    standin::pxie::SimModuleConfig config;
    config.deviceId = 0x7A21;
    config.folder = folder / "module";
    auto module = std::make_shared<standin::pxie::SimModule>(std::move(config));
    // The log keeps only what a test asks for; here nothing, so neither side pays for it.
    standin::pxie::LogFilter none;
    none.kinds = 0;
    module->setLogFilter(none);
    function = std::make_shared<standin::pxie::ModulePciFunction>(module);
    PHYSICAL_ADDRESS address;
    address.QuadPart = static_cast<LONGLONG>(function->bar0PhysicalAddress());
    bar0 = static_cast<PUCHAR>(MmMapIoSpace(address, function->module().bar0Size(), MmNonCached));
  }
  ~Bench() {
    if (bar0 != nullptr) MmUnmapIoSpace(bar0, function->module().bar0Size());
    function.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

constexpr std::uint32_t kRegister = 0x5A0;  // a plain read-write chip register

void BM_HalRoutines(benchmark::State& state) {
  auto* reg = reinterpret_cast<PULONG>(bench().bar0 + kRegister);
  ULONG value = 0;
  for (auto _ : state) {
    WRITE_REGISTER_ULONG(reg, value);
    value = READ_REGISTER_ULONG(reg) + 1;
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_HalRoutines);

void BM_ModuleDirect(benchmark::State& state) {
  auto& module = bench().function->module();
  std::uint64_t value = 0;
  for (auto _ : state) {
    module.writeBar0(kRegister, 4, value);
    value = module.readBar0(kRegister, 4) + 1;
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ModuleDirect);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (bench().bar0 == nullptr) {
    std::fprintf(stderr, "cannot map BAR0\n");
    return 1;
  }
  struct Reporter : benchmark::ConsoleReporter {
    double routed = 0, direct = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        if (run.benchmark_name().find("HalRoutines") != std::string::npos) routed = run.GetAdjustedCPUTime();
        if (run.benchmark_name().find("ModuleDirect") != std::string::npos) direct = run.GetAdjustedCPUTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.routed > 0 && reporter.direct > 0) {
    std::printf("HAL routines on mapped BAR0 / direct module accesses: %.2fx (target: at most 2)\n",
                reporter.routed / reporter.direct);
  }
  benchmark::Shutdown();
  return 0;
}
