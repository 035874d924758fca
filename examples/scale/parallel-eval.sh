#!/usr/bin/env bash
# parallel-eval.sh NET.mvo INPUT.csv RESULT.csv [JOBS] [BLOCK] [-- PARALLEL-OPTIONS...]
#
# Evaluates INPUT.csv (an evaluation input file with its header line) with
# GNU parallel: the pattern lines are cut into blocks of whole lines, each
# block goes through `mavo-cli eval NET.mvo --stream`, and -k keeps the
# results in input order, so RESULT.csv holds the bytes that
# `mavo-cli eval NET.mvo INPUT.csv -o RESULT.csv` writes.
#
#   JOBS    jobs at once (default: one per CPU)
#   BLOCK   bytes per block (default 16M)
#   after --, options for parallel itself, e.g. to spread the blocks over
#   machines that have mavo-cli and NET.mvo at the same path:
#     --sshlogin 8/node1,8/node2 --sshdelay 0.1
#
# MAVO_CLI names the mavo-cli to run (default: mavo-cli on the PATH).
set -euo pipefail

if [ $# -lt 3 ]; then
    sed -n '2,18p' "$0" >&2
    exit 2
fi
net=$1 input=$2 result=$3
jobs=${4:-$(nproc)}
block=${5:-16M}
shift $(( $# < 5 ? $# : 5 ))
[ "${1:-}" = "--" ] && shift
cli=${MAVO_CLI:-mavo-cli}

# Each job gets one thread: parallel itself spreads the work over the CPUs.
tail -n +2 -- "$input" |
    parallel --pipe --block "$block" -k -j "$jobs" --halt now,fail=1 -q "$@" \
        "$cli" eval "$net" --stream --threads 1 >"$result"
