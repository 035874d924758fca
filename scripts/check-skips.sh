#!/usr/bin/env bash
# scripts/check-skips.sh BUILD_DIR - after a ctest run in BUILD_DIR, prints
# how many tests were skipped and fails unless every skip names a missing
# optional tool: its message begins "optional tool missing:".
set -euo pipefail
log="${1:?usage: check-skips.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "check-skips: no test log at $log" >&2; exit 1; }
# Each test's output lies between "N/M Testing: NAME" and "NAME" end time.
awk '
    / Testing: / { name = $3; skipped = 0; optional = 0; next }
    /\[  SKIPPED \]/ { skipped = 1 }
    /optional tool missing:/ { optional = 1 }
    /" end time: / {
        if (skipped) { total++; if (!optional) { bad++; print "check-skips: skipped without a missing optional tool: " name > "/dev/stderr" } }
    }
    END {
        printf "skipped tests: %d (%d for a missing optional tool)\n", total, total - bad
        exit bad > 0
    }' "$log"
