#!/usr/bin/env bash
# scripts/screenshot.sh [OUT.png] [BUILD_DIR] - renders the main window of the
# viewer with a 2-3-1 example network and a selected hidden node into a PNG
# (docs/screenshot.png by default). Builds the viewer first (build/ by
# default) and needs no display: the window is drawn on Qt's offscreen
# platform.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshot.png}"
dir="${2:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target mavo -j"$jobs" >/dev/null
mkdir -p "$(dirname "$out")"
# The offscreen platform's notes about what it cannot do are left out.
QT_QPA_PLATFORM=offscreen "$dir/viewer/mavo" --screenshot "$out" \
    2> >(grep -v -e 'This plugin does not support' -e 'XDG_RUNTIME_DIR' >&2)
echo "screenshot.sh: wrote $out"
