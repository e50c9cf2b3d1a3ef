// Mapping long Windows paths below the machine root: linear in the path's length.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <standin/machine_root.h>

#include "zr9test/run_root.h"

namespace {

void mapLongPath(benchmark::State& state) {
  // Static, so repeated runs and all path lengths share one root.
  static const zr9test::RunRoot root("zr9-path-bench", true);
  if (!root.made()) {
    state.SkipWithError("no temporary machine root");
    return;
  }
  std::filesystem::create_directories(root.path() / "C" / "Data");
  // Starts at 7 characters and grows by 2 while it fits, so a range of 256 gives a path of 255.
  std::u16string path = u"C:\\Data";
  while (path.size() + 2 <= static_cast<std::size_t>(state.range(0))) path += u"\\a";
  for (auto _ : state) {
    std::filesystem::path host;
    DWORD error = 0;
    benchmark::DoNotOptimize(standin::hostPathOf(path, host, error));
  }
  state.SetComplexityN(state.range(0));
}
// The lengths are 256, 1024, 4096, 16384 and 32768, the last added as the upper bound.
BENCHMARK(mapLongPath)->RangeMultiplier(4)->Range(1 << 8, 1 << 15)->Complexity();

}  // namespace

BENCHMARK_MAIN();
