#!/usr/bin/env bash
# scripts/cross-test.sh ARCH [BUILD_DIR] - cross-builds everything but the
# viewer for another processor with Debian's cross compiler and the toolchain
# file cmake/toolchains/ARCH.cmake (build-ARCH/ by default), and runs the
# whole test suite there with CTest:
#   s390x    big-endian 64-bit, under qemu-s390x
#   aarch64  64-bit ARM, under qemu-aarch64
#   armhf    32-bit ARM, under qemu-arm
#   i386     32-bit x86 with SSE2 doubles, run by this processor itself
# The tests compare with references computed on the same processor (the same
# C library pow) and with the hand-written fixtures of the file formats.
# A mavo-cli built for this machine ($MAVO_HOST_CLI, or one built in
# BUILD_DIR/host) trains beside the emulated one with the exact sigmoid: the
# networks must be the same bytes.
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:-}"
case "$arch" in
    s390x | aarch64 | armhf | i386) ;;
    *) echo "usage: scripts/cross-test.sh s390x|aarch64|armhf|i386 [BUILD_DIR]" >&2; exit 2 ;;
esac
dir="${2:-$root/build-$arch}"
jobs="$(nproc 2>/dev/null || echo 2)"

"$root/scripts/deps.sh" "cross-$arch"

host_cli="${MAVO_HOST_CLI:-}"
if [ -z "$host_cli" ]; then
    cmake -S "$root" -B "$dir/host" -DCMAKE_BUILD_TYPE=Release -DMAVO_BUILD_VIEWER=OFF \
        -DMAVO_BUILD_TESTS=OFF -DMAVO_BUILD_BENCH=OFF -DMAVO_BUILD_FUZZ=OFF >/dev/null
    cmake --build "$dir/host" -j"$jobs" --target mavo-cli
    host_cli="$dir/host/cli/mavo-cli"
fi

cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMAVO_BUILD_VIEWER=OFF -DMAVO_BUILD_TESTS=ON \
    -DMAVO_BUILD_BENCH=OFF -DMAVO_BUILD_FUZZ=OFF -DMAVO_HOST_CLI="$(realpath "$host_cli")" >/dev/null
cmake --build "$dir" -j"$jobs"

# The comma-decimal locale of the locale test, in the target's byte order:
# this machine's locale archive is little-endian.
if [ "$arch" = s390x ]; then
    mkdir -p "$dir/locale"
    localedef --big-endian -i de_DE -f UTF-8 "$dir/locale/de_DE.UTF-8"
    export LOCPATH="$dir/locale"
fi

ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 1800
