// vklateToString of a switch error (static text, two dynamic items, one nested error) through the
// Lua translator, against the per-session set-up it cannot avoid: creating an interpreter,
// opening the twelve libraries and compiling the embedded scripts. Target: a ratio of at most 3.
#include <benchmark/benchmark.h>
#include <zr9test/error_texts_install.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qoerr/exception.h"
#include "qovkl/vklate.h"
#include "qoxlator/lua_xlator.h"
#include "qoxlatorlua/embedded_scripts.h"
#include "qoxlatorlua/stdint_module.h"
#include "zr9test/run_root.h"
#include "sass/power_usage_tracker.h"

extern "C" {
int luaopen_lfs(lua_State* L);
int luaopen_cjson(lua_State* L);
}

namespace {

// Nanoseconds per iteration, written by measure and read by main after the runs. Zero means that
// the benchmark did not run, for example because a filter left it out.
double translateNanoseconds = 0;
double baselineNanoseconds = 0;

// The drive-limit report with a nested switch error.
void typicalError(qoerr::Status& status) {
    // The status is filled in the handler below, so this set-up depends on increment throwing for
    // a tracker built with these two values.
    sass::PowerUsageTracker tracker(2, 2);
    try {
        tracker.increment();
    } catch (const qoerr::Exception& e) {
        std::string json = e.status().text();
        // Inserting before the last character, the closing brace, makes nested_error one more
        // member of the outer object. The text begins with a comma, so that object must already
        // hold a member.
        json.insert(json.size() - 1, R"(,"nested_error":{"code":-1074135024,"error_constant":"vori_constants::ERR_INVALID_VALUE",)"
                                     R"("file":"RelayAPIInputProcessor","line":35,"component":"qozr9","translator":"vklator_qoSwitch"})");
        status.setCodeIfMoreSevere(e.status().code);
        status.setJson(json.c_str());
    }
}

// Times the whole loop and divides by its iterations: 1000 passes in 5,000,000 ns give 5000 ns per
// call. The library may call a benchmark repeatedly with different iteration counts, and each call
// overwrites perCall, so the last run's figure stays.
template <typename Body>
void measure(benchmark::State& state, double& perCall, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) perCall = elapsed.count() / static_cast<double>(state.iterations());
}

void translate(benchmark::State& state) {
    qoerr::Status status;
    typicalError(status);
    std::string text;
    // The status and the string are made before the loop, so the figure covers the translation
    // without the cost of building the error.
    measure(state, translateNanoseconds, [&] {
        qovkl::vklateToString(status, 0, 11, text);
        benchmark::DoNotOptimize(text.data());
    });
    state.SetLabel(text.substr(0, 60));
}

void openInterpreter(benchmark::State& state) {
    measure(state, baselineNanoseconds, [] {
        lua_State* L = luaL_newstate();
        const lua_CFunction openers[] = {&luaopen_base, &luaopen_package, &luaopen_table,   &luaopen_io,
                                         &luaopen_os,   &luaopen_string,  &luaopen_math,    &luaopen_debug,
                                         &luaopen_lfs,  &luaopen_stdint,  &luaopen_cjson,   &qoxlatorlua::openUtils};
        for (lua_CFunction open : openers) {
            // Each opener is called as a Lua function with no arguments and no results kept, which
            // leaves the stack as it was. The call is unprotected, so an error in an opener ends
            // the program through Lua's panic path.
            lua_pushcfunction(L, open);
            lua_call(L, 0, 0);
        }
        benchmark::DoNotOptimize(qoxlatorlua::preloadEmbeddedScripts(L));
        // Closing belongs to the timed body, so the baseline includes teardown and the
        // interpreters do not pile up over the iterations.
        lua_close(L);
    });
}

// The factory alone: the set-up above plus running the set-up script and requiring the translator.
void createTranslator(benchmark::State& state) {
    double unused = 0;
    // The figure goes to a local because the ratio in main does not use it; the library's own
    // report still shows this benchmark.
    measure(state, unused, [] {
        qoerr::Status status;
        qoxlator::Xlator* x = qoxlator::createLuaXlator(qoxlator::kLuaXlatorName, qoxlator::kLuaXlatorRegistration, status);
        if (x != nullptr) x->destroy(x);
    });
}

}  // namespace

BENCHMARK(openInterpreter);
BENCHMARK(createTranslator);
BENCHMARK(translate);

int main(int argc, char** argv) {
    const zr9test::RunRoot root("zr9-bench-translator");
    if (!root.made()) return 1;
    zr9test::installErrorTexts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both figures are needed, as a filtered run could otherwise divide by zero. With 30,000 ns
    // and 15,000 ns the line shows 30.0 us, 15.0 us and ratio 2.000. A ratio above the target does
    // not change the exit code.
    if (translateNanoseconds > 0 && baselineNanoseconds > 0) {
        std::printf("translation %.1f us, interpreter set-up %.1f us, ratio %.3f (target at most 3)\n",
                    translateNanoseconds / 1000, baselineNanoseconds / 1000, translateNanoseconds / baselineNanoseconds);
    }
    return 0;
}
