#!/usr/bin/env bash
# bench/eval-scaling.sh [CPUS] - evaluation throughput on a set of CPUs
# (a taskset list, 0-7 by default): NNEvaluateFile on one thread and on one
# thread per CPU of the set (bench_eval: MB/s, the ratio, peak memory), then
# mavo-cli eval --threads N against examples/scale/parallel-eval.sh (GNU
# parallel with N jobs of eval --stream) on a file and on standard input, for
# N = 1, 2, 4 and the CPUs of the set, on 1 to 3.2 GB made of bench_eval's
# input (bench_scale.py: MB/s, ratios, parallel's fixed cost on its own and
# the ratio without it, every output compared byte for byte, the memory of a
# long stream). Builds bench_eval and mavo-cli in Release first
# (MAVO_BENCH_BUILD, default build-bench beside bench/; MAVO_BENCH_DATA, the
# folder of bench-digits.csv, if not the build's default). Run it on a quiet
# machine: every figure is a median of several runs, but other work on the
# same CPUs still shows in them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAVO_BENCH_BUILD:-$root/build-bench}
cpus=${1:-0-7}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMAVO_BUILD_BENCH=ON -DMAVO_BUILD_TESTS=OFF >/dev/null
taskset -c "$cpus" cmake --build "$build" --target bench_eval mavo-cli -j4 >/dev/null
work="$build/work"
mkdir -p "$work"
count=$(taskset -c "$cpus" nproc)
jobs=1
for n in 2 4 "$count"; do
    if [ "$n" -le "$count" ] && [ "$n" -gt "${jobs##*,}" ]; then
        jobs="$jobs,$n"
    fi
done

echo "eval-scaling: CPUs $cpus ($count), $(date -u '+%Y-%m-%d %H:%M:%S UTC'), $(git -C "$root" log -1 --format='commit %h' 2>/dev/null || echo 'no commit'), load $(cut -d' ' -f1-3 /proc/loadavg)"
data=()
if [ -n "${MAVO_BENCH_DATA:-}" ]; then
    data=(--data "$MAVO_BENCH_DATA")
fi
taskset -c "$cpus" "$build/bench/bench_eval" "${data[@]}" --work "$work" --runs 5 --threads "$count"
echo
# bench_scale makes its inputs from bench_eval's, several GB for many jobs:
# GNU parallel's own start and end take a few tenths of a second.
if command -v parallel >/dev/null 2>&1; then
    taskset -c "$cpus" /usr/bin/python3 "$root/bench/bench_scale.py" "$build/cli/mavo-cli" "$work/eval-large.csv" \
        --jobs "$jobs" --runs 3
else
    echo "bench_scale: skipped, GNU parallel (Debian parallel) is not installed"
fi
echo "eval-scaling: done in $SECONDS s"
