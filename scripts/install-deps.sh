#!/usr/bin/env bash
# Installs the Debian packages that building and testing KORU needs. Run as root on Debian 12.
# Does nothing when every package is already there, so repeated runs are quick.
# With --windows: also the mingw-w64 cross compilers and Wine, for the Windows DLLs and their
# checks (scripts/test-windows.sh). With --package: those, and what scripts/package.sh needs for
# the Debian package (help2man for the manual pages, dpkg-dev, lintian).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev
  clang libclang-rt-14-dev valgrind
  dpf-plugins-vst
  libx11-dev libcairo2-dev libxtst-dev xvfb xauth fonts-liberation fontconfig
  libgtk-3-0
  lv2-dev liblilv-dev lilv-utils sordi
)
case "${1:-}" in
  --windows) packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64) ;;
  --package) packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64
                        help2man dpkg-dev lintian) ;;
  "") ;;
  *) echo "usage: scripts/install-deps.sh [--windows | --package]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
