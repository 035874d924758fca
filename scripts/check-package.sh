#!/usr/bin/env bash
# scripts/check-package.sh DEB - checks a package made by scripts/package.sh:
# every file that an install must bring is in it, the desktop entry passes
# desktop-file-validate, the MIME description gives .mvo files (by name and
# by their magic "MAVO") our type, and lintian reports no error.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: scripts/check-package.sh DEB" >&2
    exit 2
fi
deb="$1"
status=0
fail() { echo "check-package: $*" >&2; status=1; }

expected=(
    usr/bin/mavo
    usr/bin/mavo-cli
    usr/include/mavo/mavo_embed.h
    usr/share/doc/mavo/copyright
    usr/share/doc/mavo/changelog.gz
    usr/share/doc/mavo/examples/example.c
    usr/share/man/man1/mavo.1.gz
    usr/share/man/man1/mavo-cli.1.gz
    usr/share/bash-completion/completions/mavo-cli
    usr/share/applications/mavo.desktop
    usr/share/icons/hicolor/scalable/apps/mavo.svg
    usr/share/mime/packages/mavo.xml
)
listing="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')"
for file in "${expected[@]}"; do
    grep -qx "$file" <<<"$listing" || fail "$deb lacks $file"
done
if grep -q '^usr/local/' <<<"$listing"; then
    fail "$deb installs into /usr/local"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/mavo.desktop" || fail "the desktop entry is not valid"

# The MIME database that the description makes, in a folder of its own.
mkdir -p "$work/mime/packages"
cp "$work/root/usr/share/mime/packages/mavo.xml" "$work/mime/packages/"
if update-mime-database "$work/mime" >"$work/mime.log" 2>&1; then
    grep -q '^50:application/x-mavo-network:\*\.mvo$' "$work/mime/globs2" \
        || fail "the MIME database has no glob *.mvo for application/x-mavo-network"
    grep -aq 'application/x-mavo-network' "$work/mime/magic" && grep -aq 'MAVO' "$work/mime/magic" \
        || fail "the MIME database has no magic MAVO for application/x-mavo-network"
else
    cat "$work/mime.log" >&2
    fail "update-mime-database refused the MIME description"
fi

# Manual pages that groff cannot render cleanly fail here rather than on a
# user's terminal.
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    warnings="$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1 || true)"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# The manual page and the completion name every command that the packaged
# program lists.
commands="$("$work/root/usr/bin/mavo-cli" --help | awk '/^commands:/ {on = 1; next} on && NF == 0 {exit} on {print $1}')"
[ -n "$commands" ] || fail "mavo-cli --help lists no commands"
manpage="$(zcat "$work/root/usr/share/man/man1/mavo-cli.1.gz")"
for command in $commands; do
    grep -q "^\.SS \"$command\"" <<<"$manpage" \
        || fail "mavo-cli.1 has no section for $command"
    grep -q "^        $command)" "$work/root/usr/share/bash-completion/completions/mavo-cli" \
        || fail "the bash completion does not know $command"
done

# Errors fail; warnings and notes are shown. (As root lintian says that it
# would rather not be; that line is left out.)
lintian_status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"

if [ $status -eq 0 ]; then
    echo "check-package: $(basename "$deb"): ${#expected[@]} files present, desktop entry, MIME type, manual pages and lintian ok"
fi
exit $status
