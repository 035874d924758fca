#!/usr/bin/env bash
# bench/profile.sh [seconds] - where mavo's training time goes on the digits
# and the generated 256-256-64 workloads: a sampling profile of bench_train
# timing mavo alone, summed into the share of pow (the C library's libm), of
# the engine's own code (the weighted sums and the updates), of reading and
# generating the training files (text conversion in both directions), and the
# rest. Uses perf (linux-perf) where the kernel lets it sample, and
# valgrind --tool=callgrind (instruction counts, not time) otherwise or with
# MAVO_PROFILER=callgrind. Reports go to build-bench/profile-*.txt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAVO_BENCH_BUILD:-$root/build-bench}
seconds=${1:-1}

"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMAVO_BUILD_BENCH=ON -DMAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_train -j"$(nproc)" >/dev/null
work="$build/work"
mkdir -p "$work"

profiler=${MAVO_PROFILER:-perf}
if [ "$profiler" = perf ] && ! perf record -q -e cpu-clock -o /dev/null true >/dev/null 2>&1; then
    echo "perf cannot sample here; using callgrind" >&2
    profiler=callgrind
fi

# Reads "share symbol-or-object" lines and sums them into the four groups.
summarise() {
    awk -v name="$1" -v tool="$2" '
        {
            share = $1; sub(/%$/, "", share); what = $0
            if (what ~ /libm[.-]/ || what ~ /[^a-z_]pow/ || what ~ /__ieee754_pow/) pow += share
            else if (what ~ /printf|strto|nnAto|nnNext|nnHasTokens|nnReadLine|nnLine|readData|writeGenerated|hack_digit|__mpn_|round_and_return|str_to_mpn|fgets|getline|_IO_|memchr|strchr/) io += share
            else if (what ~ /fann/) other += share
            else if (what ~ /bench_train|nn[A-Z]|NN[A-Z]|sumStrip|weightedSums|train|Train|kernel|Kernel/) engine += share
            else other += share
        }
        END {
            printf "PROFILE %s (%s) pow=%.1f%% sums_updates=%.1f%% file_text=%.1f%% other=%.1f%%", name, tool, pow, engine, io, other
            if (pow + engine > 0)
                printf " (of the training alone: pow %.1f%%, sums and updates %.1f%%)", 100 * pow / (pow + engine), 100 * engine / (pow + engine)
            printf "\n"
        }'
}

for workload in digits 256-256-64; do
    args=(--work "$work" --mavo-only --only "$workload" --rounds 3 --seconds "$seconds")
    out="$build/profile-$workload.txt"
    if [ "$profiler" = perf ]; then
        perf record -q -e cpu-clock -F 2000 -o "$build/perf-$workload.data" -- \
            "$build/bench/bench_train" "${args[@]}" >/dev/null
        perf report -i "$build/perf-$workload.data" --stdio --no-children --sort dso,sym 2>/dev/null |
            grep -E '^ +[0-9.]+%' >"$out"
        sed -E 's/^ +//' "$out" | summarise "$workload" "perf, share of samples"
    else
        valgrind --tool=callgrind --callgrind-out-file="$build/callgrind-$workload.out" \
            "$build/bench/bench_train" "${args[@]}" --seconds 0.01 >/dev/null 2>&1
        callgrind_annotate "$build/callgrind-$workload.out" 2>/dev/null >"$out"
        total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }' "$out")
        awk -v total="$total" '/^ *[0-9,]+ .*:/ && !/PROGRAM TOTALS/ {
                n = $1; gsub(",", "", n); $1 = ""; printf "%.2f%% %s\n", 100 * n / total, $0 }' "$out" >"$out.shares"
        summarise "$workload" "callgrind, share of instructions" <"$out.shares"
        out="$out.shares"
    fi
    echo "  top entries:"; head -8 "$out" | sed 's/^/  /'
done
