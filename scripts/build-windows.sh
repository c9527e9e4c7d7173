#!/usr/bin/env bash
# Cross-builds the Windows plug-in with Debian's mingw-w64 compilers, warnings as errors:
# build-win32/KORU.dll (32-bit, the original form) and build-win64/KORU.dll (64-bit, for today's
# hosts), each with the bank file KORU.fxb beside it, and the Windows test host and a stand-in
# c86ctl.dll in test-host/ (the folder of KORU.dll holds nothing a user should not copy). The bank
# file is made by koru-bank built for this machine first, in build-host/.
# Needs `scripts/install-deps.sh --windows` first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BUILD_TESTS=OFF \
  -DKORU_BUILD_BENCH=OFF > build-host.configure.log 2>&1 || { cat build-host.configure.log; exit 1; }
cmake --build build-host --target koru-bank
for arch in i686 x86_64; do
  case $arch in i686) dir=build-win32 ;; x86_64) dir=build-win64 ;; esac
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKORU_WERROR=ON \
    -DKORU_HOST_BANK_TOOL="$PWD/build-host/koru-bank" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir"
done
