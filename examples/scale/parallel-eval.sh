#!/usr/bin/env bash
# parallel-eval.sh NET.mvo INPUT.csv RESULT.csv [JOBS] [BLOCK] [-- PARALLEL-OPTIONS...]
#
# Evaluates INPUT.csv (an evaluation input file with its header line) with
# GNU parallel, so that RESULT.csv holds the bytes that
# `mavo-cli eval NET.mvo INPUT.csv -o RESULT.csv` writes.
#
# A regular file is cut into parts by `mavo-cli eval --parts` (which checks
# the header and counts the lines before each cut, on every CPU), and GNU
# parallel runs `mavo-cli eval NET.mvo INPUT.csv --part PART --into OUT`
# for each: every job reads its part where it lies in the file and writes
# its result lines at their place in one shared result file. No input and
# no result passes through parallel, so its copies take no CPU from the
# jobs. The parts keep the file's line numbers, so a refusal is the one the
# file form gives; lines after the announced patterns are not read.
# INPUT.csv - (standard input) or a pipe passes through parallel (--pipe),
# which costs it more; each part then comes with a copy of the header line
# (--header 1) to `eval --stream --header`, and a refusal names the line in
# its part (the copy of the header is line 1). RESULT.csv is replaced only
# when every part was evaluated.
#
#   JOBS    jobs at once (default: one per CPU)
#   BLOCK   the size of a part, as parallel's --block reads it (default for
#           a file -1: one part per job; -4: four parts per job; 64M: parts
#           of about 64 MB; for standard input 16M)
#   after --, options for parallel itself, e.g. to spread the parts over
#   machines that have mavo-cli at the same path (give a BLOCK such as -4
#   or 64M then, so that faster machines take more parts):
#     --sshlogin 8/node1,8/node2 --sshdelay 0.1
#   For a file, each machine reads NET.mvo and INPUT.csv and writes into
#   RESULT.csv's temporary file at the same paths as here (a shared file
#   system; absolute paths, or parallel's --workdir .). Machines that share
#   no file system take the input on standard input (INPUT.csv -).
#
# MAVO_CLI names the mavo-cli to run (default: mavo-cli on the PATH).
set -euo pipefail

usage() {
    sed -n '2,36p' "$0" >&2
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
# No part without a pattern line is given to a job. After a refused part no
# other part starts (halt soon: with -k, halt now would drop the refusal of
# a later part together with the output of the earlier ones still
# running).
if [ "$input" != "-" ] && [ -f "$input" ]; then
    # How many parts: BLOCK -N gives N a job, a size parts of about that
    # many bytes of the file.
    block=${block:--1}
    case $block in
    -[0-9]*) parts=$((jobs * 10#${block#-})) ;;
    [0-9]*)
        number=${block%%[!0-9]*} unit=${block#"$number"}
        case $unit in
        "") scale=1 ;; k | K) scale=1000 ;; m | M) scale=1000000 ;; g | G) scale=1000000000 ;;
        Ki) scale=1024 ;; Mi) scale=1048576 ;; Gi) scale=1073741824 ;;
        *) usage ;;
        esac
        bytes=$((10#$number * scale))
        [ "$bytes" -gt 0 ] || usage
        size=$(stat -c %s -- "$input")
        parts=$(((size + bytes - 1) / bytes))
        ;;
    *) usage ;;
    esac
    [ "$parts" -ge 1 ] || parts=1
    # parallel reads the parts as they are printed, so its own start runs
    # beside the count; a refused header fails the pipeline with one
    # message, and parallel, given no part, runs nothing. -k orders only
    # the refusals: the jobs write nothing to standard output. The parts are
    # written into the result's temporary file, never truncated by them; a
    # RESULT.csv written directly gets the joined file copied to it.
    into=$out
    if [ ! -f "$into" ]; then
        into=$(mktemp)
        trap 'rm -f -- "$into"' EXIT
    fi
    "$cli" eval "$net" "$input" --parts "$parts" |
        parallel -k -j "$jobs" --halt soon,fail=1 -q "$@" \
            "$cli" eval "$net" "$input" --part {} --into "$into" --threads 1
    if [ "$into" != "$out" ]; then
        cat -- "$into" >"$out"
        rm -f -- "$into"
        trap - EXIT
    elif [ "$out" != "$result" ]; then
        # As the file form's, the result reaches the disk before it takes
        # the place of RESULT.csv.
        sync -- "$out"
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
