#!/usr/bin/env bash
# bench/hostile_input.sh [MAVO_CLI] - the peak memory (RSS) and time that
# mavo-cli spends refusing hostile input: a binary parameter file whose header
# announces a 4 GB image but holds 80 bytes, fed through a pipe and a FIFO;
# files without any line feed (/dev/zero); a training file announcing 2^32 - 1
# patterns through a pipe. Needs /usr/bin/time (Debian package "time").
# MAVO_CLI defaults to build/cli/mavo-cli.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=$(realpath "${1:-$root/build/cli/mavo-cli}")
[ -x "$cli" ] || { echo "hostile_input: no mavo-cli at $cli" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "hostile_input: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Sizes 1, 178956969, 1: an image of 4294967280 bytes, of which 80 are there.
printf 'MAVO\x01\0\0\0\xa9\xaa\xaa\x0a\x01\0\0\0' > hostile.mvo
head -c 64 /dev/zero >> hostile.mvo
"$cli" create 2 3 1 -o n.mvo --seed 1
mkfifo fifo

measure() { # NAME COMMAND...: one row, peak RSS in KB and wall seconds
    local name=$1; shift
    /usr/bin/time -o time.txt -f "%M %e" bash -c "$*" > /dev/null 2>&1 || true
    read -r kb seconds < <(tail -1 time.txt)
    printf '| %-58s | %8s KB | %6s s |\n' "$name" "$kb" "$seconds"
}
printf '| %-58s | %11s | %8s |\n' "input" "peak RSS" "time"
measure "4 GB header, 80 bytes, through a pipe (show -)" "cat hostile.mvo | '$cli' show -"
measure "4 GB header, 80 bytes, through a FIFO (show FIFO)" "cat hostile.mvo > fifo & '$cli' show fifo"
measure "4 GB header, then 100 MB that do arrive, through a pipe" "(cat hostile.mvo; head -c 100000000 /dev/zero) | '$cli' show -"
measure "/dev/zero as an evaluation input" "'$cli' eval n.mvo /dev/zero -o z.csv"
measure "/dev/zero as training data" "'$cli' train n.mvo /dev/zero -o t.mvo"
measure "/dev/zero as a CSV parameter file" "'$cli' import-csv /dev/zero o.mvo"
measure "2^32 - 1 patterns announced, 1 there, through a pipe" "printf '2,1,4294967295,0.5,0.5\n0.1\n0,0,0\n' | '$cli' train n.mvo - -o t.mvo"
measure "a 120-byte network, for comparison (show)" "'$cli' show n.mvo"
