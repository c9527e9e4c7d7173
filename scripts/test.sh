#!/usr/bin/env bash
# Builds KORU with warnings as errors and runs every test, then builds it again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test under them (a render past
# 2^31 samples among them), again with clang's, then with ThreadSanitizer for the tests of the
# engine and the plug-in (host threads beside the audio thread among them).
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

# Each build is a CMake preset (CMakePresets.json): its folder, options and test settings.
run_preset() {
  cmake --preset "$1" > "build-$1.configure.log" 2>&1 || { cat "build-$1.configure.log"; exit 1; }
  cmake --build --preset "$1"
  ctest --preset "$1" -j "$jobs"
}

echo "== release build (-Werror) =="
run_preset release

echo "== sanitizer build (ASan + UBSan, -Werror) =="
run_preset sanitize

# Clang's checks differ from GCC's: among them, array bounds on a declared length (a host's event
# list is longer than its declared two entries) and the type of a function called through a
# pointer.
echo "== clang sanitizer build (ASan + UBSan, -Werror) =="
run_preset clang-sanitize

echo "== thread sanitizer build (-Werror) =="
run_preset tsan
