#!/usr/bin/env bash
# slurm-eval-join.sh PARTS SHARDS - writes the parts of slurm-eval.sbatch to
# standard output in order; fails when one is missing.
set -euo pipefail
for ((i = 0; i < $2; ++i)); do
    [ -f "$1/part-$i.csv" ] || { echo "slurm-eval-join: $1/part-$i.csv is missing" >&2; exit 1; }
    cat -- "$1/part-$i.csv"
done
