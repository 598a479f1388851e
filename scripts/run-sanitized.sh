#!/usr/bin/env bash
# Builds the project with a sanitizer, in a build folder of its own, and runs the tests under it:
#   scripts/run-sanitized.sh address   address, leak and undefined-behaviour checks; the whole suite
#                                      (build-asan)
#   scripts/run-sanitized.sh thread    thread checks; the suites whose tests run threads against each
#                                      other (build-tsan)
# It fails when a test fails or when any process the tests start (the suites, the tools and
# plug-ins they run) makes a report that tools/sanitizers/*.supp does not name. Every report is
# kept in <build folder>/sanitizer-reports/ and printed at the end.
# BUILD_DIR, JOBS (default: all cores) and CC/CXX (default: the system compiler) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
mode="${1:-}"

# The suites with threads against each other: the hosted plug-in, state and load/save, the
# equaliser's road, modulation, web and library, the editors with audio running, the DSP stress tests.
thread_suites=(test_plugin test_framework test_processors test_modulation test_online test_library_ui test_dsp test_ui)

case "$mode" in
    address)
        sanitize="address,undefined"
        build_dir="${BUILD_DIR:-build-asan}"
        ;;
    thread)
        sanitize="thread"
        build_dir="${BUILD_DIR:-build-tsan}"
        ;;
    *)
        echo "usage: $0 address|thread" >&2
        exit 2
        ;;
esac

export CCACHE_SLOPPINESS="time_macros,pch_defines,include_file_mtime,include_file_ctime"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DOVLIN_SANITIZE="$sanitize" -DOVLIN_BUILD_BENCH=OFF
reports="$root/$build_dir/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
supp="$root/tools/sanitizers"
# The build runs instrumented programs too (JUCE's LV2 helper loads the plug-in to write its
# metadata): the same options and suppressions apply to them from the start.
# Every report goes to a file of its own (<kind>.<pid>), whichever process makes it; a test whose
# process reports also fails by its exit status. The tests that host the built plug-ins turn the
# initialisation-order check off again (tests/CMakeLists.txt says why).
common="log_path=$reports/report:print_suppressions=0:symbolize=1"
export ASAN_OPTIONS="$common:detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1"
export LSAN_OPTIONS="$common:suppressions=$supp/lsan.supp"
export UBSAN_OPTIONS="$common:suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="$common:suppressions=$supp/tsan.supp:second_deadlock_stack=1:halt_on_error=0:exitcode=66"
jobs="${JOBS:-$(nproc)}"
ctest_filter=()
if [ "$mode" = address ]; then
    cmake --build "$build_dir" -j"$jobs"
else
    # The suites and what their tests start (the plug-in bundles, the tools, the decoy LV2).
    cmake --build "$build_dir" -j"$jobs" --target "${thread_suites[@]}" OvlinEQ_VST3 OvlinEQ_LV2 ovlin_render ovlin_snapshot ovlin_test_lv2_decoy
    # The suites left unbuilt appear as one placeholder test each.
    ctest_filter=(-E '_NOT_BUILT$')
fi

# The suites that share a display get one private virtual display (the on-screen suites start
# their own per test process).
xvfb=""
number_file=$(mktemp)
cleanup()
{
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -f "$number_file"
}
trap cleanup EXIT
unset DISPLAY
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 400); do
    [ -n "$(head -n 1 "$number_file")" ] && break
    sleep 0.05
done
export DISPLAY=":$(head -n 1 "$number_file")"

status=0
# Instrumented code runs several times slower: a longer time-out than the ordinary run's.
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 1800 "${ctest_filter[@]}" || status=$?

shopt -s nullglob
found=("$reports"/report.*)
if [ "${#found[@]}" -gt 0 ]; then
    for report in "${found[@]}"; do
        echo "=== $report"
        cat "$report"
    done
    echo "${#found[@]} sanitizer report(s) in $reports" >&2
    [ "$status" -eq 0 ] && status=1
fi
if [ "$status" -eq 0 ]; then
    echo "clean under OVLIN_SANITIZE=$sanitize"
fi
exit "$status"
