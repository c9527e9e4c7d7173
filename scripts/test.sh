#!/usr/bin/env bash
# Builds KORU with warnings as errors and runs every test, then builds it again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test under them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== release build (-Werror) =="
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_WERROR=ON -DKORU_SANITIZE=OFF \
  -DKORU_BUILD_TESTS=ON -DKORU_BUILD_BENCH=ON -DKORU_BUILD_TOOLS=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build (ASan + UBSan, -Werror) =="
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_WERROR=ON \
  -DKORU_SANITIZE=ON -DKORU_BUILD_TESTS=ON -DKORU_BUILD_BENCH=OFF -DKORU_BUILD_TOOLS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
