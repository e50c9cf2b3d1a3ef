// What the binding adds to an engine call: a cached GetAttributeViInt32 through the facade
// (flag test, indirect call, frame) against the same engine function called directly through
// the pointer GetProcAddress gives. Target: a ratio of at most 1.2.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "hxivi/IviWrapper.h"

namespace {

constexpr ViAttr kAttribute = 1200001;

struct Setup {
    ViSession session = 0;
    decltype(&Ivi_GetAttributeViInt32) direct = nullptr;
};

// Runs its steps once, on the first call, and both benchmarks then share the one session. The
// order matters: the session handle must be filled in before the second facade is built on it, and
// the attribute must be added before 42 is stored in it.
const Setup& setup() {
    static const Setup value = [] {
        Setup s;
        hxivi::IviWrapper(0).SpecificDriverNew("bench", "", &s.session, 0);
        hxivi::IviWrapper facade(s.session);
        facade.AddAttributeViInt32(kAttribute, "BENCH", 0, 0, nullptr, nullptr, nullptr, 0);
        facade.SetAttributeViInt32("", kAttribute, 0, 42, 0);
        HMODULE engine = LoadLibraryA("ivi.dll");  // the module the binding loaded, kept loaded
        // Without the module, direct stays null, which directRead tests before its first call.
        if (engine != nullptr) {
            s.direct = reinterpret_cast<decltype(&Ivi_GetAttributeViInt32)>(
                GetProcAddress(engine, "Ivi_GetAttributeViInt32"));
        }
        return s;
    }();
    return value;
}

double facadeNanoseconds = 0;
double directNanoseconds = 0;

// Taking the callable by its own type lets the compiler inline the lambda, so no type-erased call
// adds to either side's time.
template <typename Call>
void measure(benchmark::State& state, double& perCall, Call call) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ViInt32 value = 0;
        // value starts at 0 in each iteration, so a call that writes nothing cannot pass on an
        // earlier 42.
        if (call(value) != 0 || value != 42) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    // The library may run a benchmark several times with growing iteration counts; each run
    // overwrites the last result. 50,000 ns over 1,000 iterations gives 50 ns.
    if (state.iterations() > 0) perCall = elapsed.count() / static_cast<double>(state.iterations());
}

void facadeRead(benchmark::State& state) {
    // Calling setup() here keeps its one-time cost outside the timed loop.
    hxivi::IviWrapper facade(setup().session);
    measure(state, facadeNanoseconds,
            [&](ViInt32& value) { return facade.GetAttributeViInt32("", kAttribute, 0, &value, 0); });
}

void directRead(benchmark::State& state) {
    const Setup& s = setup();
    if (s.direct == nullptr) {
        state.SkipWithError("engine not found");
        return;
    }
    measure(state, directNanoseconds,
            [&](ViInt32& value) { return s.direct(s.session, "", kAttribute, 0, &value); });
}

}  // namespace

BENCHMARK(directRead);
BENCHMARK(facadeRead);

int main(int argc, char** argv) {
    // Comes before the benchmarks because setup() first runs inside them; a root the caller has
    // set is kept.
    if (std::getenv("STANDIN_ROOT") == nullptr) setenv("STANDIN_ROOT", "bench-ivi-root", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark left out by a filter leaves its time at 0, and then no ratio is printed.
    if (facadeNanoseconds > 0 && directNanoseconds > 0) {
        std::printf("facade %.1f ns, direct %.1f ns, ratio %.3f (target at most 1.2)\n", facadeNanoseconds,
                    directNanoseconds, facadeNanoseconds / directNanoseconds);
    }
    return 0;
}
