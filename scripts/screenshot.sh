#!/usr/bin/env bash
# scripts/screenshot.sh [--english] [--training] [OUT.png] [BUILD_DIR] - renders
# the main window of the viewer into a PNG. Builds the viewer first (build/ by
# default). The window speaks Japanese (the C locale) unless --english is
# given (en_US.UTF-8); the default names then end in -en.png.
#
# Without --training: the main window with a 2-3-1 example network and a
# selected hidden node (docs/screenshot.png by default), drawn on Qt's
# offscreen platform; no display is needed.
#
# With --training: a training run in progress, the main window and the
# progress window beside it, taken after some callbacks of a long run on
# generated data (docs/training-progress.png by default). It runs under a
# virtual X server (xvfb-run, from the screenshot group of scripts/deps.sh) so
# that the windows are placed on a real screen of 1280 x 900.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
training=0
english=0
while [[ "${1:-}" == --* ]]; do
    case "$1" in
        --training) training=1 ;;
        --english) english=1 ;;
        *) echo "screenshot.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
suffix=""
language=(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C)
if ((english)); then
    suffix="-en"
    language=(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8)
fi
if ((training)); then
    out="${1:-$root/docs/training-progress$suffix.png}"
else
    out="${1:-$root/docs/screenshot$suffix.png}"
fi
dir="${2:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target mavo -j"$jobs" >/dev/null
mkdir -p "$(dirname "$out")"
# The platforms' notes about what they cannot do are left out.
quiet=(-e 'This plugin does not support' -e 'XDG_RUNTIME_DIR')
if ((training)); then
    "${language[@]}" env -u QT_QPA_PLATFORM xvfb-run -a -s '-screen 0 1280x900x24' \
        "$dir/viewer/mavo" --screenshot-training "$out" 2> >(grep -v "${quiet[@]}" >&2)
else
    "${language[@]}" QT_QPA_PLATFORM=offscreen "$dir/viewer/mavo" --screenshot "$out" 2> >(grep -v "${quiet[@]}" >&2)
fi
echo "screenshot.sh: wrote $out"
