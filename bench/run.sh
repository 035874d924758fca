#!/usr/bin/env bash
# bench/run.sh [bench_train options] - builds the benchmarks in Release in
# their own build folder and runs them: training against FANN (installed for
# this comparison only), evaluation throughput and memory, and the painting of
# a large diagram. Prints the tables, then every RESULT line together; the
# whole report is also kept in build-bench/bench-report.txt.
#
#   MAVO_BENCH_BUILD=DIR   the build folder (default: build-bench beside bench/)
#   options                passed to bench_train, e.g. --rounds 7
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAVO_BENCH_BUILD:-$root/build-bench}

"$root/scripts/deps.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMAVO_BUILD_BENCH=ON -DMAVO_BUILD_TESTS=OFF >/dev/null
targets=(bench_train bench_eval mavo-cli)
if grep -q '^MAVO_BUILD_VIEWER:BOOL=ON' "$build/CMakeCache.txt"; then
    targets+=(bench_paint)
fi
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)" >/dev/null

work="$build/work"
mkdir -p "$work"
report="$build/bench-report.txt"
: >"$report"

run() {
    "$@" | tee -a "$report"
    echo | tee -a "$report"
}

echo "mavo benchmarks, $(date -u '+%Y-%m-%d %H:%M:%S UTC'), $(git -C "$root" log -1 --format='commit %h' 2>/dev/null || echo 'no commit')" | tee -a "$report"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) logical CPUs" | tee -a "$report"
echo | tee -a "$report"

run "$build/bench/bench_train" --work "$work" "$@"
run "$build/bench/bench_eval" --work "$work"
# Evaluation over processes (GNU parallel) against threads, on bench_eval's
# large input, and the memory of a long stream.
if command -v parallel >/dev/null 2>&1; then
    run /usr/bin/python3 "$root/bench/bench_scale.py" "$build/cli/mavo-cli" "$work/eval-large.csv"
else
    echo "bench_scale: skipped, GNU parallel (Debian parallel) is not installed" | tee -a "$report"
fi
if [ -x "$build/bench/bench_paint" ]; then
    # Qt wants a private runtime folder; the offscreen platform needs no display.
    runtime=$(mktemp -d)
    XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen run "$build/bench/bench_paint"
    rm -rf "$runtime"
else
    echo "bench_paint: not built (the viewer is off in this build)" | tee -a "$report"
fi

echo "Summary:"
grep '^RESULT ' "$report"
