#!/usr/bin/env bash
# Counts the instructions per output sample, with callgrind (repeatable on a busy machine, unlike
# timings): the emulator alone on the chip workload, and the whole plug-in instance (shell, driver
# and tick included) on the plug-in workload. Usage: bench/instructions-per-sample.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
measure() {  # name, program, function to count
  valgrind --tool=callgrind --callgrind-out-file="$out/$1.out" --toggle-collect="$3" \
    "$build/bench/$2" --workload-once > "$out/$1.stdout" 2> "$out/$1.stderr"
  local frames instructions
  frames=$(awk '/^frames/ {print $2}' "$out/$1.stdout")
  instructions=$(awk '/^summary:/ {print $2}' "$out/$1.out")
  printf '%-8s %12s instructions, %9s frames: %5d per sample\n' "$1" "$instructions" "$frames" \
    $(( instructions / frames ))
}
measure chip chip_bench 'koru::bench::renderWorkload*'
if [ -x "$build/bench/plugin_bench" ]; then
  measure plugin plugin_bench '*runOnce*'
fi
