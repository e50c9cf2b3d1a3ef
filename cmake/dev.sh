#!/usr/bin/env bash
# One entry point for a fresh machine:
#   cmake/dev.sh run    set up, build, and run the system's main job on simulated modules
#   cmake/dev.sh test   set up, build, and run every test (normal, fuzz smoke, ASan+UBSan and TSan builds)
#   cmake/dev.sh build  set up and build only
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
jobs="$(nproc)"
# Let ccache share results between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

bash cmake/setup.sh

configure_and_build() {  # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {  # dir
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600
}

case "${1:-}" in
  build)
    configure_and_build build
    ;;
  test)
    configure_and_build build
    run_tests build
    # Parsers of outside input also run as libFuzzer targets (clang), briefly, over their corpora.
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZR9_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DZR9_BENCH=OFF -DZR9_EXAMPLES=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target zr9_fuzz_all
    ctest --test-dir build-fuzz -R '_smoke$' -j "$jobs" --output-on-failure --timeout 600
    # The sanitizer build runs the same tests; benchmarks and examples are left out of it.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DZR9_SANITIZE=ON -DZR9_BENCH=OFF -DZR9_EXAMPLES=OFF
    run_tests build-asan
    unset ASAN_OPTIONS UBSAN_OPTIONS
    # ThreadSanitizer (clang) runs the same tests. Every instrumented process, also a device host or
    # helper that a test starts, writes its reports into one folder, so a race in a child process
    # fails the stage even where its test does not look at the child's exit. Only warnings count
    # (races, lock misuse): a crash report is the expected end of a death test's child, and a crash
    # anywhere else fails its test anyway.
    tsan_reports="$here/build-tsan/tsan-reports"
    rm -rf "$tsan_reports"
    mkdir -p "$tsan_reports"
    export TSAN_OPTIONS="suppressions=$here/cmake/tsan.supp log_path=$tsan_reports/report second_deadlock_stack=1 history_size=4 external_symbolizer_path=$(command -v llvm-symbolizer)"
    configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DZR9_TSAN=ON \
      -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DZR9_BENCH=OFF -DZR9_EXAMPLES=OFF
    tsan_status=0
    run_tests build-tsan || tsan_status=1
    mapfile -t warned < <(grep -l "WARNING: ThreadSanitizer" "$tsan_reports"/report* 2>/dev/null || true)
    if [ ${#warned[@]} -gt 0 ]; then
      echo "test: ThreadSanitizer warnings in ${#warned[@]} process(es):" >&2
      cat "${warned[@]}" >&2
      tsan_status=1
    fi
    exit "$tsan_status"
    ;;
  run)
    configure_and_build build
    # A machine root of its own under the build folder, with what an installer would put there: the
    # topology data, the translator's error texts (and the shared folder "QOSHAREDDIR"), the switch
    # expert's framework registration and its "RU-VEZAVA" folder, and the plug-in's version file.
    export STANDIN_ROOT="$here/build/run-root"
    mkdir -p "$STANDIN_ROOT"
    build/tests/topology_install/zr9_install_topology
    build/tests/error_texts_install/zr9_install_error_texts
    build/tests/switch_expert_install/zr9_install_switch_expert
    build/tests/plugin_version_install/zr9_install_plugin_version
    devhost=build/standins/devhost/devhost
    # The device host runs the built driver on two simulated modules: a TK21 in chassis 1, slot 2 (the
    # switch expert names it "PXI1Slot2") and a TK12 in slot 3. This command owns the host's life: it
    # is stopped on every way out, also when an example fails.
    "$devhost" --driver build/lib/libqozr9_driver.so \
      --module model=TK21,chassis=1,slot=2,serial=21A0 --module model=TK12,chassis=1,slot=3,serial=12A0 \
      >"$STANDIN_ROOT/devhost.out" 2>&1 &
    host_pid=$!
    stop_host() {
      if kill -0 "$host_pid" 2>/dev/null; then
        "$devhost" --control stop >/dev/null 2>&1 || kill "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
      fi
    }
    trap stop_host EXIT
    # The host answers its control socket once its modules have started and their interfaces are enabled.
    for _ in $(seq 300); do
      "$devhost" --control status >/dev/null 2>&1 && break
      kill -0 "$host_pid" 2>/dev/null || { echo "run: the device host ended:" >&2; cat "$STANDIN_ROOT/devhost.out" >&2; exit 1; }
      sleep 0.1
    done
    "$devhost" --control status >/dev/null 2>&1 || { echo "run: the device host did not start its modules" >&2; exit 1; }
    status=0
    echo "== the plug-in example: a session by resource name on the TK21 module, and a second process refused"
    build/examples/zr9_example_plugin PXI1Slot2 "TK21/2-Wire 4x64 Matrix" || status=1
    echo "== the device-host example: the TK21 module (the first one listed) through libqozr9 alone"
    build/examples/zr9_example_device || status=1
    echo "== the in-process example: a simulated TK21 session"
    build/examples/zr9_example_simulated || status=1
    stop_host
    # Opening by resource name against the bare core session, on a device host of the benchmark's own.
    if [ -x build/bench/plugin_init/plugin_init_bench ]; then
      echo "== benchmark: init + close by resource name against qozr9's open + close"
      build/bench/plugin_init/plugin_init_bench --benchmark_min_time=0.5 || status=1
    fi
    # Connect + disconnect through the device host against the same pair in process and the
    # relays' settling time, briefly, on a device host of the benchmark's own.
    if [ -x build/bench/device_connect/device_connect_bench ]; then
      echo "== benchmark: connect + disconnect through the device host against the same pair in process"
      build/bench/device_connect/device_connect_bench --benchmark_min_time=0.05 || status=1
    fi
    exit "$status"
    ;;
  *)
    echo "usage: cmake/dev.sh run|test|build" >&2
    exit 2
    ;;
esac
