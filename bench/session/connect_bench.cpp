// What a user waits for in software per connect + disconnect, beside what the relays need
// anyway: the model's settling time (attribute 1250004, read from the session itself).
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "qozr9/qozr9.h"
#include "zr9test/run_root.h"
#include "zr9test/topology_install.h"

namespace {

constexpr std::uint32_t kSettlingTimeAttribute = 1250004;

struct Case {
    const char* topology;
    const char* route;
};

void connectDisconnect(benchmark::State& state, Case which) {
    static const bool installed = (zr9test::installTopologyData(), true);
    (void)installed;
    uint64_t session = 0;
    if (qozr9_openSimulated(nullptr, which.topology, &session, nullptr) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    double settlingSeconds = 0;
    const bool haveSettling = qozr9_getAttributeDouble(session, "", kSettlingTimeAttribute, &settlingSeconds,
                                                       nullptr) >= 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (qozr9_connect(session, which.route, nullptr) < 0 || qozr9_disconnect(session, which.route, nullptr) < 0) {
            state.SkipWithError("connect or disconnect failed");
            break;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    qozr9_closeSession(session, nullptr);
    // Time per iteration is two operations; op_per_settling is the software time of one operation
    // divided by one relay settling time (a plain ratio: 1 would double what the relays need).
    state.SetItemsProcessed(state.iterations() * 2);
    if (haveSettling && settlingSeconds > 0 && state.iterations() > 0) {
        const double operationSeconds = elapsed.count() / (2.0 * static_cast<double>(state.iterations()));
        state.counters["op_us"] = operationSeconds * 1e6;
        state.counters["settling_us"] = settlingSeconds * 1e6;
        state.counters["op_per_settling"] = operationSeconds / settlingSeconds;
    }
}

}  // namespace

BENCHMARK_CAPTURE(connectDisconnect, mux, Case{"TK31/Quad 4x1 Mux", "ch1->com0"})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(connectDisconnect, matrix, Case{"TK21/2-Wire 4x64 Matrix", "r0->c5"})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Without a machine root of the caller's, one of the run's own.
    const zr9test::RunRoot root("zr9-bench-session");
    if (!root.made()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
