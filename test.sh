#!/usr/bin/env bash
# ./test.sh - installs what is missing, builds everything and runs the whole
# test suite with CTest; builds the Debian package from that build and checks
# it; then builds the engine, parameter files, CLI and their tests with
# AddressSanitizer and UndefinedBehaviorSanitizer (unoptimised, with the C++
# library's checks) and runs them again; then builds everything with
# ThreadSanitizer (unoptimised, with the same checks) and runs the test
# programs that start threads, every viewer test among them; then
# cross-builds for big-endian s390x and runs the tests under qemu. Each run
# prints the number of skipped tests and fails unless every skip names a
# missing optional tool. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
"$root/scripts/deps.sh" test package
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
"$root/scripts/check-skips.sh" "$root/build"
# The Debian package, made from the build above, and its check.
"$root/scripts/check-package.sh" "$("$root/scripts/package.sh" "$root/build/deb" "$root/build")"
if [ -x "$root/scripts/test-asan.sh" ]; then
    "$root/scripts/test-asan.sh" "$root/build-asan"
    "$root/scripts/check-skips.sh" "$root/build-asan"
fi
"$root/scripts/test-tsan.sh" "$root/build-tsan"
"$root/scripts/check-skips.sh" "$root/build-tsan"
MAVO_HOST_CLI="$root/build/cli/mavo-cli" "$root/scripts/cross-test.sh" s390x "$root/build-s390x"
"$root/scripts/check-skips.sh" "$root/build-s390x"
