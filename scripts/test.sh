#!/usr/bin/env bash
# Builds KORU with warnings as errors and runs every test, then builds it again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test under them (a render past
# 2^31 samples among them), then with ThreadSanitizer for the tests of the engine and the
# plug-in (host threads beside the audio thread among them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The editor's window tests need an X server: a virtual one of our own, whatever DISPLAY says.
xvfb_dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1300x24 -nolisten tcp 3>"$xvfb_dir/display" 2>"$xvfb_dir/log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$xvfb_dir"' EXIT
for _ in $(seq 100); do
  [ -s "$xvfb_dir/display" ] && break
  sleep 0.1
done
[ -s "$xvfb_dir/display" ] || { echo "Xvfb did not start:" >&2; cat "$xvfb_dir/log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$xvfb_dir/display")"
export KORU_REQUIRE_DISPLAY=1

echo "== release build (-Werror) =="
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_WERROR=ON -DKORU_SANITIZE=OFF \
  -DKORU_SANITIZE_THREAD=OFF -DKORU_BUILD_TESTS=ON -DKORU_BUILD_BENCH=ON -DKORU_BUILD_TOOLS=ON
ctest --test-dir build --output-on-failure -j "$jobs" -LE long

echo "== sanitizer build (ASan + UBSan, -Werror) =="
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_WERROR=ON \
  -DKORU_SANITIZE=ON -DKORU_SANITIZE_THREAD=OFF -DKORU_BUILD_TESTS=ON -DKORU_BUILD_BENCH=OFF \
  -DKORU_BUILD_TOOLS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Clang's checks differ from GCC's: among them, array bounds on a declared length (a host's event
# list is longer than its declared two entries) and the type of a function called through a
# pointer.
echo "== clang sanitizer build (ASan + UBSan, -Werror) =="
scripts/build.sh build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_WERROR=ON -DKORU_SANITIZE=ON -DKORU_SANITIZE_THREAD=OFF \
  -DKORU_BUILD_TESTS=ON -DKORU_BUILD_BENCH=OFF -DKORU_BUILD_TOOLS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-clang --output-on-failure -j "$jobs" -LE long

echo "== thread sanitizer build (-Werror) =="
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_WERROR=ON \
  -DKORU_SANITIZE=OFF -DKORU_SANITIZE_THREAD=ON -DKORU_BUILD_TESTS=ON -DKORU_BUILD_BENCH=OFF \
  -DKORU_BUILD_TOOLS=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE long
