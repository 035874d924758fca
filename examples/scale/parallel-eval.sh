#!/usr/bin/env bash
# parallel-eval.sh NET.mvo INPUT.csv RESULT.csv [JOBS] [BLOCK] [-- PARALLEL-OPTIONS...]
#
# Evaluates INPUT.csv (an evaluation input file with its header line) with
# GNU parallel: the pattern lines are cut into parts of whole lines, each
# part goes through `mavo-cli eval NET.mvo --stream`, and -k keeps the
# results in input order, so RESULT.csv holds the bytes that
# `mavo-cli eval NET.mvo INPUT.csv -o RESULT.csv` writes.
#
# A regular file is cut where it lies (--pipepart --skip-first-line:
# parallel seeks to each part and reads nothing else itself), its header
# checked against the network first (`eval --stream --header` on the header
# line alone). INPUT.csv - (standard input) or a pipe passes through
# parallel (--pipe), which costs it more; each part then comes with a copy
# of the header line (--header 1) to `eval --stream --header`. RESULT.csv is
# replaced only when every part was evaluated; a refusal names the line in
# its part (on standard input the copy of the header is line 1).
#
#   JOBS    jobs at once (default: one per CPU)
#   BLOCK   bytes per part (--block; default for a file -1, one part per job;
#           for standard input 16M)
#   after --, options for parallel itself, e.g. to spread the parts over
#   machines that have mavo-cli and NET.mvo at the same path (give a BLOCK
#   such as -4 or 64M then, so that faster machines take more parts):
#     --sshlogin 8/node1,8/node2 --sshdelay 0.1
#
# MAVO_CLI names the mavo-cli to run (default: mavo-cli on the PATH).
set -euo pipefail

usage() {
    sed -n '2,27p' "$0" >&2
    exit 2
}
[ $# -ge 3 ] || usage
net=$1 input=$2 result=$3
shift 3
jobs= block=
if [ $# -gt 0 ] && [ "$1" != "--" ]; then jobs=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then block=$1; shift; fi
if [ $# -gt 0 ]; then
    [ "$1" = "--" ] || usage
    shift
fi
jobs=${jobs:-$(nproc)}
cli=${MAVO_CLI:-mavo-cli}

# The results go to a temporary file beside RESULT.csv that takes its place
# only when every part was evaluated: after a refused part the parts running
# beside it still write their lines, and an existing RESULT.csv stays as it
# was. A RESULT.csv that is no regular file (/dev/stdout, a FIFO) is written
# directly.
if [ -e "$result" ] && [ ! -f "$result" ]; then
    out=$result
else
    out=$(mktemp -- "$result.XXXXXX")
    trap 'rm -f -- "$out"' EXIT
    chmod "$(printf '%04o' $((0666 & ~0$(umask))))" -- "$out"
fi

# Each job gets one thread: parallel itself spreads the work over the CPUs.
# parallel runs no job for a part that holds no pattern line. After a
# refused part no other part starts (halt soon: with -k, halt now would drop
# the refusal of a later part together with the output of the earlier ones
# still running).
if [ "$input" != "-" ] && [ -f "$input" ]; then
    # The header is checked against the network once, here; the parts start
    # after it (--skip-first-line). parallel's --header 1 would read a whole
    # part into memory before the first job starts (GNU parallel 20221122:
    # about a second for 2 GB in 7 parts).
    head -n 1 -- "$input" | "$cli" eval "$net" --stream --header --threads 1
    parallel --pipepart -a "$input" --skip-first-line --block "${block:--1}" -k -j "$jobs" --halt soon,fail=1 -q \
        "$@" "$cli" eval "$net" --stream --threads 1 >"$out"
    # A part cannot know where the file's announced patterns end: the file
    # form refuses a file that ends before them and never reads lines after
    # them. The count of result lines says whether either happened (the
    # count read as mavo-cli reads it: the digits it starts with).
    if [ -f "$out" ]; then
        announced=$(head -n 1 -- "$input" | tr ',\t\r' '   ' |
            awk '{ print match($3, /^[+]?[0-9]+/) ? substr($3, 1, RLENGTH) + 0 : -1 }')
        written=$(wc -l <"$out")
        if [ "$written" -ne "$announced" ]; then
            echo "parallel-eval.sh: $input announces $announced patterns, its parts gave $written result lines" >&2
            exit 1
        fi
    fi
else
    # (--pipe waits for ever after a failed job with halt soon.)
    [ "$input" = "-" ] && input=/dev/stdin
    parallel --pipe --header 1 --block "${block:-16M}" -k -j "$jobs" --halt now,fail=1 -q "$@" \
        "$cli" eval "$net" --stream --header --threads 1 <"$input" >"$out"
fi
if [ "$out" != "$result" ]; then
    mv -f -- "$out" "$result"
    trap - EXIT
fi
