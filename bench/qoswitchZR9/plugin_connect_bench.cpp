// What the plug-in adds to a connect: Connect + Disconnect through the exports (session lock,
// session lookup, channel coercion, the core wrapper) on a simulated plug-in session, against
// qozr9_connect + qozr9_disconnect of the same route on a simulated qozr9 session of the same
// topology. Target: the plug-in's time at most 1.5 times the core's.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "hxivi/IviWrapper.h"
#include "qoSwitchZR9.h"
#include "qoswitchzr9/Session.h"
#include "qozr9/qozr9.h"
#include "zr9test/run_root.h"
#include "zr9test/topology_install.h"

namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kChannel1 = "c17";
constexpr const char* kChannel2 = "r2";
constexpr const char* kRoute = "c17->r2";

void installOnce() {
    // The static is set on the first call only, so the data is installed once although the library
    // calls each benchmark function several times while it looks for an iteration count. The comma
    // operator drops the install's result and yields true.
    static const bool installed = (zr9test::installTopologyData(), true);
    (void)installed;
}

// Nanoseconds per connect plus disconnect, left here by measure() for main(); 0 means that side
// gave no figure.
double pluginNanoseconds = 0;
double coreNanoseconds = 0;

// Times the whole loop with its own clock, since main() needs both figures after the library has
// finished. Every call overwrites perIteration, so the last run's value stays. 1000 iterations in
// 2,000,000 ns give 2000.
template <typename Step>
void measure(benchmark::State& state, double& perIteration, Step step) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError("connect or disconnect failed");
            break;
        }
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) perIteration = elapsed.count() / static_cast<double>(state.iterations());
}

void pluginConnectDisconnect(benchmark::State& state) {
    installOnce();
    ViSession vi = 0;
    if (hxivi::IviWrapper(0).SpecificDriverNew("qoSwitchZR9", "Simulate=True", &vi, 1) < 0) {
        state.SkipWithError("engine session failed");
        return;
    }
    qoswitchzr9::Session* session = nullptr;
    try {
        // The exports in the timed loop are given only vi, so this session has to exist before the
        // loop starts.
        session = new qoswitchzr9::Session(new hxivi::IviWrapper(vi), 0, false, kTopology);
    } catch (const std::exception&) {
        state.SkipWithError("plug-in session failed");
        return;
    }
    measure(state, pluginNanoseconds, [&] {
        return qoSwitchZR9_Connect(vi, kChannel1, kChannel2) == 0 && qoSwitchZR9_Disconnect(vi, kChannel1, kChannel2) == 0;
    });
    // Cores are closed first, then the session goes, and the engine session behind vi is disposed
    // last. An exception from closeCores is swallowed so that the other two steps still run.
    try {
        session->closeCores();
    } catch (const std::exception&) {
    }
    delete session;
    hxivi::IviWrapper(vi).Dispose(1);
}

void coreConnectDisconnect(benchmark::State& state) {
    installOnce();
    uint64_t handle = 0;
    if (qozr9_openSimulated(nullptr, kTopology, &handle, nullptr) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    measure(state, coreNanoseconds, [&] {
        // The core counts any status from 0 up as success, while the plug-in's exports must return
        // exactly 0.
        return qozr9_connect(handle, kRoute, nullptr) >= 0 && qozr9_disconnect(handle, kRoute, nullptr) >= 0;
    });
    qozr9_closeSession(handle, nullptr);
}

}  // namespace

BENCHMARK(coreConnectDisconnect);
BENCHMARK(pluginConnectDisconnect);

int main(int argc, char** argv) {
    const zr9test::RunRoot root("zr9-bench-plugin");
    if (!root.made()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter may leave one side out, and then there is no ratio to print. 3000 ns
    // against 2000 ns prints 1.500.
    if (pluginNanoseconds > 0 && coreNanoseconds > 0) {
        std::printf("plug-in %.0f ns, core %.0f ns per connect + disconnect, ratio %.3f (target at most 1.5)\n",
                    pluginNanoseconds, coreNanoseconds, pluginNanoseconds / coreNanoseconds);
    }
    return 0;
}
