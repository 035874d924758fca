#!/usr/bin/env bash
# slurm-sweep.sbatch - one array task per pair of a seed and a hidden size.
#
#   sbatch --array=0-$((SEEDS * HIDDEN - 1)) \
#       --export=ALL,MAVO_DATA=data.csv,MAVO_OUT=sweep,MAVO_SEEDS="1 2 3",MAVO_HIDDEN="2 4 8" \
#       slurm-sweep.sbatch
#
# Task i trains seed number i / HIDDEN with hidden size number i % HIDDEN:
# MAVO_OUT/net-sSEED-hHIDDEN.mvo and its JSON summary .json (the folder must
# be shared by the nodes). MAVO_CLI names mavo-cli (default: on the PATH),
# MAVO_EPOCHS the --max-epochs of every run (default 50000). The best run:
#   python3 -c 'import glob,json; print(min((json.load(open(p)) for p in glob.glob("sweep/*.json")),
#               key=lambda s: (s["result"] != "completed", s["epochs"])))'
#SBATCH --job-name=mavo-sweep
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

cli=${MAVO_CLI:-mavo-cli}
read -r -a seeds <<<"$MAVO_SEEDS"
read -r -a hidden <<<"$MAVO_HIDDEN"
task=${SLURM_ARRAY_TASK_ID:?run this as a job array (sbatch --array)}
seed=${seeds[$((task / ${#hidden[@]}))]}
h=${hidden[$((task % ${#hidden[@]}))]}
[[ $seed =~ ^[0-9]+$ && $h =~ ^[0-9]+$ ]] || { echo "slurm-sweep: task $task: no such pair" >&2; exit 2; }

# The sizes of the data file: inputs and outputs from its header.
read -r header <"$MAVO_DATA"
IFS=', ' read -r inputs outputs _ <<<"$header"

mkdir -p -- "$MAVO_OUT"
name=$MAVO_OUT/net-s$seed-h$h
"$cli" create "$inputs" "$h" "$outputs" -o "$name.mvo" --seed "$seed" >/dev/null
"$cli" train "$name.mvo" "$MAVO_DATA" --max-epochs "${MAVO_EPOCHS:-50000}" --quiet --json >"$name.json"
