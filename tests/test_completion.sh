#!/usr/bin/env bash
# tests/test_completion.sh COMPLETION - the bash completion of mavo-cli,
# driven as bash drives it: COMP_WORDS and COMP_CWORD set, the function
# called, COMPREPLY compared with what a user should be offered.
set -u
# shellcheck disable=SC1090
source "$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch net.mvo data.csv notes.txt table.c
mkdir sub

failures=0
# expect "WORDS" "OFFERED": WORDS is the command line, its last word the one
# being completed ('' for a new word); OFFERED the sorted offers.
expect()
{
    local line=$1 want=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _mavo_cli
    local got
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')"
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' offered [$got], expected [$want]"
        failures=$((failures + 1))
    fi
}

expect 'mavo-cli tr' 'train'
expect 'mavo-cli ex' 'export-csv'
expect 'mavo-cli help ev' 'eval'
expect 'mavo-cli train ' 'net.mvo sub'
expect 'mavo-cli train net.mvo ' 'data.csv sub'
expect 'mavo-cli train net.mvo data.csv ' ''
expect 'mavo-cli train -o ' 'net.mvo sub'
expect 'mavo-cli train --interval 5 net.mvo ' 'data.csv sub'
expect 'mavo-cli train --max' '--max-epochs'
expect 'mavo-cli eval net.mvo data.csv -o ' 'data.csv sub'
expect 'mavo-cli ctable net.mvo ' 'sub table.c'
expect 'mavo-cli check ' 'data.csv net.mvo notes.txt sub table.c'
expect 'mavo-cli check data.csv --as ' 'csvparams eval params train'
expect 'mavo-cli check data.csv --net ' 'net.mvo sub'
expect 'mavo-cli create 2 3 1 -o ' 'net.mvo sub'
expect 'mavo-cli import-data data.csv --scale ' 'minmax'
expect 'mavo-cli import-data data.csv --scale-from ' 'sub'
expect 'mavo-cli import-data data.csv --inputs ' ''
expect 'mavo-cli nosuchcommand ' ''

if (( failures )); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "completion: all cases passed"
