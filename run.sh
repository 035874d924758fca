#!/usr/bin/env bash
# ./run.sh - installs what is missing, builds a Release build in build/ and
# starts mavo. Arguments are passed to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" build
"$root/scripts/build.sh" "$root/build"
if [ -x "$root/build/viewer/mavo" ]; then
    exec "$root/build/viewer/mavo" "$@"
fi
exec "$root/build/cli/mavo-cli" "$@"
