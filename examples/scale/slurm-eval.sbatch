#!/usr/bin/env bash
# slurm-eval.sbatch - one array task per shard of an evaluation input.
#
#   sbatch --array=0-$((SHARDS - 1)) \
#       --export=ALL,MAVO_NET=net.mvo,MAVO_INPUT=in.csv,MAVO_OUT=parts,MAVO_SHARDS=SHARDS \
#       slurm-eval.sbatch
#   slurm-eval-join.sh parts SHARDS > result.csv     # once every task has ended
#
# Task i evaluates the i-th of MAVO_SHARDS runs of whole pattern lines of
# MAVO_INPUT (after its header) through `mavo-cli eval --stream` into
# MAVO_OUT/part-i.csv; joined in order, the parts are the bytes of
# `mavo-cli eval MAVO_NET MAVO_INPUT -o result.csv`. A task uses the CPUs
# Slurm gives it (--cpus-per-task). MAVO_CLI names mavo-cli.
#SBATCH --job-name=mavo-eval
#SBATCH --ntasks=1
set -euo pipefail

cli=${MAVO_CLI:-mavo-cli}
task=${SLURM_ARRAY_TASK_ID:?run this as a job array (sbatch --array)}
shards=${MAVO_SHARDS:?how many shards}
lines=$(($(wc -l <"$MAVO_INPUT") - 1))
per=$(((lines + shards - 1) / shards))
first=$((2 + task * per))

mkdir -p -- "$MAVO_OUT"
# Written beside the part and renamed at the end: a part is there whole or
# not at all.
awk -v first="$first" -v last="$((first + per - 1))" 'NR > last { exit } NR >= first' "$MAVO_INPUT" |
    "$cli" eval "$MAVO_NET" --stream --threads "${SLURM_CPUS_PER_TASK:-1}" >"$MAVO_OUT/.part-$task.csv"
mv -- "$MAVO_OUT/.part-$task.csv" "$MAVO_OUT/part-$task.csv"
