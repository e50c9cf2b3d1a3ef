// Time per route (and per connect plus disconnect) on the largest installed topologies. Each
// result carries "x_matrix_pass": its time divided by the time of one read pass over the
// connection matrix of the same state, measured in this run on this machine.
#include <benchmark/benchmark.h>
#include <zr9test/topology_install.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zr9test/run_root.h"
#include "sass/channel_state_updater.h"
#include "sass/path_finder.h"
#include "sass/topology_caches.h"

namespace {

using namespace sass;

// A state reset to a topology: released relays, plain channels, connection-list bits.
class BenchSwitch {
public:
    // Builds the state by hand in a buffer of its own: all relays released, default channel
    // states, then one matrix row per channel. The topology is referred to, not copied, so it must
    // outlive this object.
    explicit BenchSwitch(const std::string& name)
        : topology_(*processTopologyCache().get(name)),
          relays_(processRelayInformationCache().get(name)->names().size()),
          channels_(topology_.channels.size()),
          bytes_(switchStateBufferSize(relays_, channels_, topology_.connectionList.size()), 0) {
        // The state gets a pointer into bytes_, so the vector must not be resized from here on.
        state_ = std::make_unique<SwitchState>(bytes_.data(), bytes_.size(), relays_, channels_,
                                               topology_.connectionList.size());
        for (std::uint64_t i = 0; i < relays_; ++i) state_->relayStates.push_back(kRelayReleased);
        for (std::uint64_t i = 0; i < channels_; ++i) state_->channelStates.push_back(ChannelState{});
        // One scratch row serves all channels. It is cleared and refilled with zeros each time, so
        // no bits of the previous channel remain.
        std::vector<std::uint8_t> scratch(ConnectionRow::regionBytes(channels_), 0);
        ConnectionRow row(scratch.data(), channels_);
        for (std::uint64_t i = 0; i < channels_; ++i) {
            row.clear();
            for (std::uint64_t j = 0; j < channels_; ++j) row.push_back(0);
            // Each pair is entered from both sides to keep the matrix symmetric: pair (2, 5) sets
            // column 5 in row 2 and column 2 in row 5.
            for (const auto& pair : topology_.connectionList) {
                if (pair.first == i) row[pair.second] = kDirectlyConnectable;
                if (pair.second == i) row[pair.first] = kDirectlyConnectable;
            }
            state_->connectionStates.push_back(row);
        }
        finder_ = std::make_unique<PathFinder>(*state_, topology_);
        updater_ = std::make_unique<ChannelStateUpdater>(*state_);
    }

    std::uint16_t channel(const char* name) const { return static_cast<std::uint16_t>(topology_.channels.getIndex(name)); }
    std::uint16_t channelCount() const { return static_cast<std::uint16_t>(channels_); }
    SwitchState& state() { return *state_; }
    PathFinder& finder() { return *finder_; }
    ChannelStateUpdater& updater() { return *updater_; }
    const Topology& topology() const { return topology_; }

    // One read pass over the connection matrix, the baseline of every result.
    unsigned matrixPass() const {
        // The sum is returned so that the caller can hand it to DoNotOptimize; otherwise the
        // compiler could drop the reads.
        unsigned sum = 0;
        const ConnectionMatrix& m = state_->connectionStates;
        for (const ConnectionRow& r : m) {
            for (ConnectionState s : r) sum += s;
        }
        return sum;
    }

    double matrixPassNanos() {
        // Measured on first use and then kept, so all results of one topology share a baseline.
        // 2000 passes in 8,000,000 ns give 4000 ns.
        if (baselineNanos_ == 0) {
            const int passes = 2000;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(matrixPass());
            const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
            baselineNanos_ = elapsed.count() / passes;
        }
        return baselineNanos_;
    }

private:
    // The order of these members matters. The counts are needed to size bytes_, and on destruction
    // the finder and updater go before the state they refer to, and the state before its buffer.
    const Topology& topology_;
    std::uint64_t relays_;
    std::uint64_t channels_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<SwitchState> state_;
    std::unique_ptr<PathFinder> finder_;
    std::unique_ptr<ChannelStateUpdater> updater_;
    double baselineNanos_ = 0;
};

// One switch per topology, built on first use and shared by all benchmarks that name it. Changes
// to its state therefore carry over from one benchmark to the next. The unique_ptr keeps returned
// references valid while the map grows.
BenchSwitch& bench(const std::string& name) {
    static std::map<std::string, std::unique_ptr<BenchSwitch>> all;
    auto& slot = all[name];
    if (!slot) slot = std::make_unique<BenchSwitch>(name);
    return *slot;
}

void reportRatio(benchmark::State& state, BenchSwitch& s, std::size_t operations) {
    // As a rate the value is divided by the run's time, and inverting gives time / (operations *
    // pass time). With 1000 operations, a pass of 2000 ns and a run of 0.01 s, that is 0.01 /
    // 0.002 = 5 passes per operation.
    state.counters["x_matrix_pass"] = benchmark::Counter(
        static_cast<double>(operations) * s.matrixPassNanos() * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["matrix_pass_ns"] = s.matrixPassNanos();
}

const char* const kMatrix = "TK21/2-Wire 4x64 Matrix";
const char* const kLongMux = "TK13/1-Wire 158x1 Mux";
const char* const kSixteenMux = "TK11/1-Wire Sixteen 8x1 Mux";

// Column to column through row r0 used as a configuration channel: a routed path every time.
void BM_MatrixRouteThroughConfigurationRow(benchmark::State& state) {
    BenchSwitch& s = bench(kMatrix);
    // The switch is shared, so the usage goes back to Normal after the loop.
    ChannelUsageAccessor(s.state()).setUsage(s.channel("r0"), ChannelUsage::Configuration);
    const std::uint16_t first = s.channel("c0");
    std::size_t routes = 0;
    std::uint16_t i = 0;
    for (auto _ : state) {
        // Varies the pair from step to step: i = 0 gives offsets 0 and 1, i = 1 gives 1 and 8, i =
        // 10 gives 10 and 7. Adding offsets to c0 relies on the 64 columns having consecutive
        // indexes.
        const auto a = static_cast<std::uint16_t>(first + i % 64);
        const auto b = static_cast<std::uint16_t>(first + (i * 7 + 1) % 64);
        ++i;
        if (a == b) continue;
        PathResult r = s.finder().findPath(a, b);
        // Three channels are the first column, r0 and the second column.
        if (r.status != PathStatus::PathAvailable || r.path.size() != 3) state.SkipWithError("route not found");
        benchmark::DoNotOptimize(r);
        ++routes;
    }
    ChannelUsageAccessor(s.state()).setUsage(s.channel("r0"), ChannelUsage::Normal);
    reportRatio(state, s, routes);
}
BENCHMARK(BM_MatrixRouteThroughConfigurationRow);

// Connect and disconnect one routed path: route, matrix, hop records, path table, sources.
void BM_MatrixConnectDisconnect(benchmark::State& state) {
    BenchSwitch& s = bench(kMatrix);
    ChannelUsageAccessor(s.state()).setUsage(s.channel("r0"), ChannelUsage::Configuration);
    // Found once before the timing starts, so the loop measures the updater's calls alone. The
    // path must not be empty, as path.front() is read below.
    const ChannelPath path = s.finder().findPath(s.channel("c3"), s.channel("c60")).path;
    std::size_t operations = 0;
    for (auto _ : state) {
        s.updater().markPath(path, true);
        s.updater().addPath(path);
        s.updater().updateSources(path.front());
        // Takes the connection down again, so that every iteration starts without this path.
        s.updater().disconnectPath(path);
        ++operations;
    }
    ChannelUsageAccessor(s.state()).setUsage(s.channel("r0"), ChannelUsage::Normal);
    reportRatio(state, s, operations);
}
BENCHMARK(BM_MatrixConnectDisconnect);

// Direct pairs of large muxes (channel to its common).
void directRoutes(benchmark::State& state, const char* topologyName) {
    BenchSwitch& s = bench(topologyName);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    // Copied into a vector so that the loop can pick a pair by index.
    for (const auto& p : s.topology().connectionList) pairs.emplace_back(p.first, p.second);
    std::size_t routes = 0;
    for (auto _ : state) {
        // Cycles through the pairs: with 100 of them, route 100 starts again at pair 0. The list
        // must hold at least one pair, since the remainder is taken by its size.
        const auto& [a, b] = pairs[routes % pairs.size()];
        PathResult r = s.finder().findPath(a, b);
        benchmark::DoNotOptimize(r);
        ++routes;
    }
    reportRatio(state, s, routes);
}
void BM_LongMuxDirectRoute(benchmark::State& state) { directRoutes(state, kLongMux); }
void BM_SixteenMuxDirectRoute(benchmark::State& state) { directRoutes(state, kSixteenMux); }
BENCHMARK(BM_LongMuxDirectRoute);
BENCHMARK(BM_SixteenMuxDirectRoute);

// Refused routes between channels of different banks: the whole graph is built and searched.
void BM_SixteenMuxRefusedRoute(benchmark::State& state) {
    BenchSwitch& s = bench(kSixteenMux);
    std::size_t routes = 0;
    for (std::uint16_t c = 0; c < s.channelCount(); ++c) {
        // Makes every channel that has an entry in muxList a configuration channel, so the search
        // may try to route through it. The setting stays on the shared switch after this
        // benchmark, and the direct-route benchmark of the same topology is registered earlier.
        if (s.topology().muxList.count(c) != 0) ChannelUsageAccessor(s.state()).setUsage(c, ChannelUsage::Configuration);
    }
    const std::uint16_t a = s.channel("ch0");
    const std::uint16_t b = s.channel("ch100");
    for (auto _ : state) {
        PathResult r = s.finder().findPath(a, b);
        benchmark::DoNotOptimize(r);
        ++routes;
    }
    reportRatio(state, s, routes);
}
BENCHMARK(BM_SixteenMuxRefusedRoute);

}  // namespace

// The topology data is installed on a private stand-in machine root for the run.
int main(int argc, char** argv) {
    const zr9test::RunRoot root("zr9-route-bench", true);
    if (!root.made()) return 1;
    int rc = 0;
    try {
        // Has to come before the benchmarks, because bench() gets its topologies through the
        // process caches. An exception here or in building a switch ends the run with exit code 1.
        zr9test::installTopologyData();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "route bench: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
