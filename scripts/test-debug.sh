#!/usr/bin/env bash
# scripts/test-debug.sh [BUILD_DIR] - builds everything without optimisation
# and with the C++ library's own checks (_GLIBCXX_ASSERTIONS: bounds of
# vectors and strings, preconditions of the algorithms) in build-debug/ by
# default, and runs the whole test suite there with CTest. Code that is
# right only when optimised, or that breaks a library precondition, fails
# here. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-debug}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS \
    -DMAVO_BUILD_TESTS=ON -DMAVO_BUILD_FUZZ=OFF -DMAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j"$jobs"
