#!/usr/bin/env bash
# parallel-sweep.sh DATA.csv OUTDIR SEEDS HIDDEN [JOBS] [-- PARALLEL-OPTIONS...]
#
# Trains one network for every pair of a seed and a hidden size with GNU
# parallel, then names the best run. SEEDS and HIDDEN are lists such as
# "1 2 3 4" and "2 3 4 8". Each run makes OUTDIR/net-sSEED-hHIDDEN.mvo with
# `mavo-cli create --json`, trains it with `mavo-cli train --json` (its JSON
# summary in OUTDIR/net-sSEED-hHIDDEN.json) and is logged in OUTDIR/joblog
# (parallel --joblog: exit status and time of every run; a rerun with
# --resume-failed redoes only the failed ones). The best run is the one that
# completed with the fewest epochs, else the smallest max_error; its summary
# is printed last.
#
# The inputs are taken as the numbers they are: parallel passes them as
# arguments, never through a shell of ours.
#
#   MAVO_CLI            the mavo-cli to run (default: mavo-cli on the PATH)
#   MAVO_SWEEP_EPOCHS   --max-epochs for every run (default 50000)
set -euo pipefail

if [ $# -lt 4 ]; then
    sed -n '2,19p' "$0" >&2
    exit 2
fi
data=$1 out=$2 seeds=$3 hidden=$4
jobs=${5:-$(nproc)}
shift $(( $# < 5 ? $# : 5 ))
[ "${1:-}" = "--" ] && shift
cli=${MAVO_CLI:-mavo-cli}
epochs=${MAVO_SWEEP_EPOCHS:-50000}
mkdir -p -- "$out"

# The sizes of the data file: inputs and outputs from its header.
read -r header <"$data"
IFS=', ' read -r inputs outputs _ <<<"$header"
[[ $inputs =~ ^[0-9]+$ && $outputs =~ ^[0-9]+$ ]] || { echo "parallel-sweep: $data: no sizes in the header" >&2; exit 1; }

# One run: arguments seed, hidden size; nothing is read from the data as
# shell text. Exported so that parallel's jobs (and remote ones) see it.
sweep_run() {
    local seed=$1 h=$2 name
    name="$MAVO_SWEEP_OUT/net-s$seed-h$h"
    "$MAVO_CLI" create "$MAVO_SWEEP_INPUTS" "$h" "$MAVO_SWEEP_OUTPUTS" -o "$name.mvo" --seed "$seed" >/dev/null &&
        "$MAVO_CLI" train "$name.mvo" "$MAVO_SWEEP_DATA" --max-epochs "$MAVO_SWEEP_EPOCHS" --quiet --json >"$name.json"
}
export -f sweep_run
export MAVO_CLI="$cli" MAVO_SWEEP_OUT="$out" MAVO_SWEEP_DATA="$data" MAVO_SWEEP_EPOCHS="$epochs"
export MAVO_SWEEP_INPUTS="$inputs" MAVO_SWEEP_OUTPUTS="$outputs"

# shellcheck disable=SC2086  # the lists are split into their words on purpose
parallel -j "$jobs" --joblog "$out/joblog" "$@" sweep_run ::: $seeds ::: $hidden

# The best run, from the JSON summaries.
/usr/bin/python3 - "$out" <<'PY'
import glob, json, os, sys
runs = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "net-*.json"))):
    with open(path) as f:
        summary = json.loads(f.read().splitlines()[-1])
    done = summary["result"] == "completed"
    error = summary["max_error"] if summary["max_error"] is not None else float("inf")
    runs.append(((0 if done else 1, summary["epochs"] if done else 0, error), path, summary))
if not runs:
    sys.exit("parallel-sweep: no run left a summary")
runs.sort(key=lambda run: run[0])
print("best:", json.dumps(runs[0][2], sort_keys=True))
PY
