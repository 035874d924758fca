#!/usr/bin/env bash
# scripts/deps.sh [build|test|package|fuzz|screenshot|bench|cross-ARCH ...] - installs the Debian
# packages that mavo needs and that are missing. Installs nothing when
# everything is there; says clearly what to do when it cannot install.
set -euo pipefail

# qt6-tools-dev and qt6-l10n-tools: Qt Linguist for the English texts;
# qt6-translations-l10n: Qt's own Japanese texts (its dialogs and buttons).
build_pkgs=(g++ make cmake libgtest-dev qt6-base-dev fonts-noto-cjk qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
test_pkgs=(locales groff-base)
# The recipes of examples/scale run in the tests: GNU parallel, Dask
# distributed (for /usr/bin/python3) and a single-node Slurm.
test_pkgs+=(parallel python3-distributed slurm-wlm munge)
# Building the .deb (scripts/package.sh) and checking it (scripts/check-package.sh).
package_pkgs=(dpkg-dev file lintian desktop-file-utils shared-mime-info groff-base man-db)
fuzz_pkgs=(clang libclang-rt-14-dev)
screenshot_pkgs=(xvfb xauth imagemagick)
# The peer library is installed for the benchmark only; nothing of mavo links it.
bench_pkgs=(libfann-dev pkg-config linux-perf valgrind parallel)

want=()
for group in "${@:-build}"; do
    case "$group" in
        build) want+=("${build_pkgs[@]}") ;;
        test) want+=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
        package) want+=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
        fuzz) want+=("${build_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
        screenshot) want+=("${build_pkgs[@]}" "${screenshot_pkgs[@]}") ;;
        bench) want+=("${build_pkgs[@]}" "${bench_pkgs[@]}") ;;
        # The cross compiler of scripts/cross-test.sh and qemu-user to run
        # its programs (32-bit x86 ones run on this processor itself).
        cross-s390x) want+=("${build_pkgs[@]}" locales g++-s390x-linux-gnu qemu-user) ;;
        cross-aarch64) want+=("${build_pkgs[@]}" locales g++-aarch64-linux-gnu qemu-user) ;;
        cross-armhf) want+=("${build_pkgs[@]}" locales g++-arm-linux-gnueabihf qemu-user) ;;
        cross-i386) want+=("${build_pkgs[@]}" locales g++-i686-linux-gnu) ;;
        *) echo "deps.sh: unknown group '$group' (build, test, package, fuzz, screenshot, bench, cross-s390x, cross-aarch64, cross-armhf, cross-i386)" >&2; exit 2 ;;
    esac
done

missing=()
for pkg in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

as_root=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
fi
can_install=0
if [ "$(id -u)" -eq 0 ] || [ ${#as_root[@]} -gt 0 ]; then
    can_install=1
fi

if [ ${#missing[@]} -gt 0 ] && [ $can_install -eq 0 ]; then
    echo "mavo needs these Debian packages, which are not installed: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}) or run this again with sudo rights." >&2
    exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The engine's locale test needs one locale with a comma as decimal point.
if printf '%s\n' "${want[@]}" | grep -qx locales; then
    if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
        if [ $can_install -eq 1 ]; then
            "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
        fi
    fi
fi
