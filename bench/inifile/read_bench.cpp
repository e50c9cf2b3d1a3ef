// Reading and looking up documents of many sections and keys: the time per section must stay
// flat as documents grow (the reported complexity is N, not N squared).
#include <benchmark/benchmark.h>

#include <string>

#include "document_reader.h"
#include "inifile/inifile.h"
#include "memory_source.h"

namespace {

std::string document(std::int64_t sections) {
  std::string text;
  for (int round = 0; round < 2; ++round) {  // every header twice: merged
    for (std::int64_t s = 0; s < sections; ++s) {
      text += "[Section" + std::to_string(s) + "]\nKey" + std::to_string(s) + "=" + std::to_string(round) + "\n";
    }
  }
  return text;
}

void readAndLookUp(benchmark::State& state) {
  const std::string text = document(state.range(0));
  for (auto _ : state) {
    Ini* ini = IniNew();
    inifile::MemorySource source(text);
    benchmark::DoNotOptimize(inifile::readDocument(*ini, source));
    for (std::int64_t s = 0; s < state.range(0); s += 97) {
      const std::string name = "section" + std::to_string(s);
      const std::string key = "KEY" + std::to_string(s);
      benchmark::DoNotOptimize(IniItemExists(ini, name.c_str(), key.c_str()));
    }
    IniDispose(ini);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(readAndLookUp)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Complexity();

}  // namespace

BENCHMARK_MAIN();
