#!/usr/bin/env bash
# slurm-eval.sbatch - one array task per shard of an evaluation input.
#
#   sbatch --array=0-$((SHARDS - 1)) \
#       --export=ALL,MAVO_NET=net.mvo,MAVO_INPUT=in.csv,MAVO_OUT=parts,MAVO_SHARDS=SHARDS \
#       slurm-eval.sbatch
#   slurm-eval-join.sh parts SHARDS > result.csv     # once every task has ended
#
# Task i evaluates the i-th of the parts `mavo-cli eval --parts MAVO_SHARDS`
# cuts MAVO_INPUT into (whole pattern lines, about equal bytes; every task
# cuts the same way) with `mavo-cli eval --part`, read where it lies, into
# MAVO_OUT/part-i.csv; joined in order, the parts are the bytes of
# `mavo-cli eval MAVO_NET MAVO_INPUT -o result.csv`, and a refusal names the
# line of MAVO_INPUT as that evaluation does. A task uses the CPUs Slurm
# gives it (--cpus-per-task). MAVO_CLI names mavo-cli.
set -euo pipefail

cli=${MAVO_CLI:-mavo-cli}
task=${SLURM_ARRAY_TASK_ID:?run this as a job array (sbatch --array)}
shards=${MAVO_SHARDS:?how many shards}
threads=${SLURM_CPUS_PER_TASK:-1}

mkdir -p -- "$MAVO_OUT"
# A file of few lines has fewer parts than shards: a task without one
# writes an empty part.
part=$("$cli" eval "$MAVO_NET" "$MAVO_INPUT" --parts "$shards" --threads "$threads" | sed -n "$((task + 1))p")
# Written beside the part and renamed at the end: a part is there whole or
# not at all.
if [ -n "$part" ]; then
    "$cli" eval "$MAVO_NET" "$MAVO_INPUT" --part "$part" -o "$MAVO_OUT/.part-$task.csv" --threads "$threads"
else
    : >"$MAVO_OUT/.part-$task.csv"
fi
mv -- "$MAVO_OUT/.part-$task.csv" "$MAVO_OUT/part-$task.csv"
