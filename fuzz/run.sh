#!/bin/sh
# fuzz/run.sh SECONDS - builds the fuzz targets with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer and runs every target for SECONDS seconds
# (default 60), all targets at once. Exits non-zero when a target crashes,
# a sanitizer reports, memory leaks, an input runs longer than 10 s or the
# process grows past 2048 MB.
#
# The seed corpora in fuzz/corpus/<target>/ are only read; what the runs find
# goes into the build folder (<build>/corpus/<target>/) and is kept there for
# the next run. Crashing inputs land in <build>/artifacts/.
#
# Environment: MAVO_FUZZ_BUILD, the build folder (default build-fuzz beside
# fuzz/); MAVO_FUZZ_FLAGS, more libFuzzer options (for example -fork=3).
set -eu

seconds=${1:-60}
case $seconds in
    ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${MAVO_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

mkdir -p "$build"
cmake -S "$root" -B "$build" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMAVO_BUILD_FUZZ=ON -DMAVO_BUILD_TESTS=OFF -DMAVO_BUILD_VIEWER=OFF \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target mavo_fuzz -j "$jobs" >"$build/build.log" 2>&1 \
    || { cat "$build/build.log" >&2; exit 1; }

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=detect_leaks=1

targets=""
for source in "$here"/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    [ -x "$build/fuzz/$target" ] && targets="$targets $target"
done
[ -n "$targets" ] || { echo "fuzz: no targets were built" >&2; exit 1; }

pids=""
for target in $targets; do
    work="$build/corpus/$target"
    mkdir -p "$work"
    seeds="$here/corpus/$target"
    [ -d "$seeds" ] || seeds=""
    # shellcheck disable=SC2086
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" ${MAVO_FUZZ_FLAGS:-} \
        "$work" $seeds >"$build/logs/$target.log" 2>&1 &
    pids="$pids $!"
done

status=0
set -- $pids
for target in $targets; do
    pid=$1
    shift
    rc=0
    wait "$pid" || rc=$?
    log="$build/logs/$target.log"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|mavo fuzz:' "$log"; then
        [ "$rc" -ne 0 ] || rc=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    cov=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1 | sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*corp: \([0-9]*\).*/cov \1, ft \2, corpus \3/p')
    if [ "$rc" -eq 0 ]; then
        echo "$target: ok, ${execs:-?} runs, ${cov:-no coverage line}, peak ${rss:-?} MB"
    else
        echo "$target: FAILED (exit $rc), ${execs:-?} runs; see $log" >&2
        grep -E 'ERROR:|runtime error:|mavo fuzz:|SUMMARY:|Test unit written' "$log" | head -n 20 >&2
        status=1
    fi
done
exit $status
