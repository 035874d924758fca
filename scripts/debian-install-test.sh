#!/usr/bin/env bash
# scripts/debian-install-test.sh DEB [WORKDIR] - installs the package into a
# fresh, minimal Debian 12 and tries it as a new user would: apt-get install
# ./mavo_*.deb, mavo-cli --version, a network trained from the installed
# example, man mavo-cli, desktop-file-validate on the desktop entry, the MIME
# type of a .mvo file (by name and by content), the bash completion and the
# viewer started on the offscreen platform. Needs root, debootstrap and
# Debian's package archive; not part of ./test.sh. The minimal system is made
# once in WORKDIR/base (build-debian/ by default) and copied for every run;
# the transcript goes to standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
    echo "usage: scripts/debian-install-test.sh DEB [WORKDIR]" >&2
    exit 2
fi
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="${2:-$root/build-debian}"
mkdir -p "$work"
if [ ! -f "$work/base/etc/debian_version" ]; then
    command -v debootstrap >/dev/null || { echo "debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
    # debootstrap's own default archive, or the one in $MIRROR.
    debootstrap --variant=minbase bookworm "$work/base" ${MIRROR:+"$MIRROR"} >"$work/debootstrap.log" 2>&1 \
        || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
fi
fresh="$work/fresh"
rm -rf "$fresh"
cp -a "$work/base" "$fresh"
cp /etc/resolv.conf "$fresh/etc/resolv.conf"
cp "$deb" "$fresh/tmp/"
mount -t proc proc "$fresh/proc"
trap 'umount "$fresh/proc" 2>/dev/null || true' EXIT

chroot "$fresh" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    /bin/bash -euo pipefail -c '
step() { printf "\n\$ %s\n" "$*"; "$@"; }
echo "Debian $(cat /etc/debian_version), $(dpkg -l | grep -c ^ii) packages before"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
cd /tmp
echo; echo "$ apt-get install ./'"$(basename "$deb")"'"
apt-get install -y --no-install-recommends ./'"$(basename "$deb")"' 2>&1 | grep -E "^(Setting up mavo|[0-9]+ upgraded|Need to get)"
step mavo-cli --version
cd /tmp
step mavo-cli create 2 3 1 -o xor.mvo --seed 1
step mavo-cli train xor.mvo /usr/share/doc/mavo/examples/xor.csv --quiet
step mavo-cli eval xor.mvo /usr/share/doc/mavo/examples/xor-eval.csv -o -
step mavo-cli import-data /usr/share/doc/mavo/examples/iris-train.csv --inputs 1-4 --one-hot species --scale minmax --tolerance 0.2 -o train.csv
step mavo-cli import-data /usr/share/doc/mavo/examples/iris-heldout.csv --inputs 1-4 --one-hot species --classes-from train.csv.classes --scale-from train.csv.scale --eval -o held.csv
step mavo-cli create 4 5 3 -o iris.mvo --seed 1
step mavo-cli train iris.mvo train.csv --quiet
step mavo-cli eval iris.mvo held.csv -o -
# What a desktop brings along: the manual reader, the desktop and MIME tools.
apt-get install -y -qq --no-install-recommends man-db desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl >/dev/null 2>&1
step dpkg -s mavo | grep -E "^(Version|Depends|Recommends):"
echo; echo "\$ man mavo-cli | head -n 12"; MANWIDTH=80 man mavo-cli 2>&1 | sed -n 1,12p
step desktop-file-validate /usr/share/applications/mavo.desktop && echo "desktop-file-validate: ok"
update-mime-database /usr/share/mime
step xdg-mime query filetype /tmp/xor.mvo
cp /tmp/xor.mvo /tmp/no-extension
step xdg-mime query filetype /tmp/no-extension
step xdg-mime query default application/x-mavo-network || true
echo; echo "\$ complete -p mavo-cli (after sourcing the completion)"
bash -c "source /usr/share/bash-completion/completions/mavo-cli && complete -p mavo-cli"
QT_QPA_PLATFORM=offscreen mavo --screenshot /tmp/shot.png >/dev/null 2>&1 && echo "mavo --screenshot: $(stat -c %s /tmp/shot.png) bytes" || echo "mavo --screenshot: failed"
'
