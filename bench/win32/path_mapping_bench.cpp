// Mapping long Windows paths below the machine root: linear in the path's length.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <standin/machine_root.h>

namespace {

void mapLongPath(benchmark::State& state) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zr9-path-bench";
  std::filesystem::create_directories(root / "C" / "Data");
  ::setenv("STANDIN_ROOT", root.c_str(), 1);
  std::u16string path = u"C:\\Data";
  while (path.size() + 2 <= static_cast<std::size_t>(state.range(0))) path += u"\\a";
  for (auto _ : state) {
    std::filesystem::path host;
    DWORD error = 0;
    benchmark::DoNotOptimize(standin::hostPathOf(path, host, error));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(mapLongPath)->RangeMultiplier(4)->Range(1 << 8, 1 << 15)->Complexity();

}  // namespace

BENCHMARK_MAIN();
