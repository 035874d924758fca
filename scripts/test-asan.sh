#!/usr/bin/env bash
# scripts/test-asan.sh [BUILD_DIR] - builds the engine, the parameter files,
# the CLI and their tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/ by default; no viewer), unoptimised and with the C++ library's
# own checks (_GLIBCXX_ASSERTIONS), and runs the tests with CTest. Any
# sanitizer report, a leak included, or a failed library check fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-asan}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS \
    -DMAVO_SANITIZE=ON -DMAVO_BUILD_VIEWER=OFF -DMAVO_BUILD_TESTS=ON \
    -DMAVO_BUILD_FUZZ=OFF -DMAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs"

# A report aborts the process that made it, so the test that ran it fails.
# Out-of-memory paths are part of what the tests check: a refused
# allocation returns null, as malloc does, instead of ending the process.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir "$dir" --output-on-failure -j"$jobs" || status=$?

# A report from a helper process that a test started but whose exit status
# it did not look at still fails the run.
log="$dir/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -E -q 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log"; then
    echo "test-asan: sanitizer reports in the test output:" >&2
    grep -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY:' "$log" | head -n 20 >&2
    status=1
fi
exit $status
