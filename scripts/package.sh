#!/usr/bin/env bash
# scripts/package.sh DIR [BUILD_DIR] - builds the Debian package of mavo into
# DIR with CPack (mavo_VERSION_ARCH.deb). Its dependencies come from
# dpkg-shlibdeps; the version is the project's. BUILD_DIR (build-package/ by
# default) is configured as a Release build and built first; an existing
# build, such as the one ./test.sh makes, may be passed to save the time.
# Prints the path of the package (and nothing else) on standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ]; then
    echo "usage: scripts/package.sh DIR [BUILD_DIR]" >&2
    exit 2
fi
out="$1"
dir="${2:-$root/build-package}"
jobs="$(nproc 2>/dev/null || echo 2)"
for tool in dpkg-shlibdeps file; do
    if ! command -v "$tool" >/dev/null; then
        echo "package.sh: $tool is missing (scripts/deps.sh package installs it)" >&2
        exit 1
    fi
done
mkdir -p "$out" "$dir"
dir="$(cd "$dir" && pwd)"
out="$(cd "$out" && pwd)"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$jobs" >&2
# CPack's own work folder lives in the build; only the package goes to DIR.
(cd "$dir" && cpack -G DEB -B "$dir/cpack" >/dev/null 2>&1) || {
    echo "package.sh: cpack failed; see $dir/cpack/_CPack_Packages/*/DEB/*.log" >&2
    exit 1
}
deb="$(ls -t "$dir"/cpack/mavo_*.deb | head -n 1)"
mv -f "$deb" "$out/"
echo "$out/$(basename "$deb")"
