#!/usr/bin/env bash
# same_bytes_test.sh HOST_CLI CLI EXAMPLES - with the exact sigmoid, a network
# trained by CLI (the mavo-cli of a cross build, run through its emulator) is
# byte for byte the one that HOST_CLI (mavo-cli built for the build machine)
# trains from the same start network and data, under every kernel the build
# machine runs; so are the results of evaluating it. Both sides compute here,
# in the same run: nothing recorded on one machine is compared.
set -euo pipefail
host="$1"
target="$2"
examples="$3"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
export MAVO_SIGMOID=exact
failures=0

# same NAME FILE_A FILE_B: the two files hold the same bytes.
same() {
    if ! cmp -s "$2" "$3"; then
        echo "FAILED: $1: $2 and $3 differ" >&2
        cmp "$2" "$3" >&2 || true
        failures=$((failures + 1))
    fi
}

# case_of NAME DATA EVAL SIZES...: a start network made once, trained and
# evaluated on both sides.
case_of() {
    local name="$1" data="$2" eval="$3"
    shift 3
    local start="$dir/$name-start.mvo"
    "$host" create "$@" -o "$start" --seed 11 >/dev/null
    "$target" train "$start" "$data" -o "$dir/$name-target.mvo" --interval 50 --max-epochs 400 --quiet
    "$target" eval "$dir/$name-target.mvo" "$eval" -o "$dir/$name-target.out"
    if cmp -s "$start" "$dir/$name-target.mvo"; then
        echo "FAILED: $name: training changed nothing" >&2
        failures=$((failures + 1))
    fi
    for kernel in plain auto; do
        MAVO_KERNEL=$kernel "$host" train "$start" "$data" -o "$dir/$name-$kernel.mvo" \
            --interval 50 --max-epochs 400 --quiet
        MAVO_KERNEL=$kernel "$host" eval "$dir/$name-$kernel.mvo" "$eval" -o "$dir/$name-$kernel.out"
        same "$name, trained network, $kernel kernel here" "$dir/$name-$kernel.mvo" "$dir/$name-target.mvo"
        same "$name, evaluation results, $kernel kernel here" "$dir/$name-$kernel.out" "$dir/$name-target.out"
    done
}

case_of xor "$examples/xor.csv" "$examples/xor-eval.csv" 2 3 1
# The iris measurements, scaled on this machine (to fractions that no
# decimal writes exactly), make a wider network with three outputs.
"$host" import-data "$examples/iris-train.csv" --inputs 1-4 --one-hot species --scale minmax \
    --tolerance 0.2 -o "$dir/iris.csv" >/dev/null
"$host" import-data "$examples/iris-heldout.csv" --inputs 1-4 --one-hot species \
    --classes-from "$dir/iris.csv.classes" --scale-from "$dir/iris.csv.scale" --eval \
    -o "$dir/iris-eval.csv" >/dev/null
case_of iris "$dir/iris.csv" "$dir/iris-eval.csv" 4 7 3

for cli in "$host" "$target"; do
    "$cli" --version | grep -qx 'sigmoid: exact' || { echo "FAILED: $cli does not use the exact sigmoid" >&2; exit 1; }
done
[ "$failures" -eq 0 ] || exit 1
echo "the same bytes on both machines"
