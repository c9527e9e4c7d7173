#!/usr/bin/env bash
# Counts the instructions per output sample, with callgrind (repeatable on a busy machine, unlike
# timings): the emulator alone on the chip workload, then whole plug-in instances (shell, driver
# and tick included) on the plug-in workloads: the song, four held notes, never played, notes
# died away, a compressor's tail, and sixteen instances at once (per instance).
# Usage: bench/instructions-per-sample.sh [BUILD_DIR] [WORKLOAD...]
set -euo pipefail
build=${1:-build}
shift || true
workloads=("$@")
if [ ${#workloads[@]} -eq 0 ]; then
  workloads=(song held never-played died-away tail sixteen)
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
measure() {  # name, program, function to count, arguments
  local name=$1 program=$2 function=$3
  shift 3
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" --toggle-collect="$function" \
    "$build/bench/$program" "$@" > "$out/$name.stdout" 2> "$out/$name.stderr"
  local frames instructions
  frames=$(awk '/^frames/ {print $2}' "$out/$name.stdout")
  instructions=$(awk '/^summary:/ {print $2}' "$out/$name.out")
  awk -v n="$name" -v i="$instructions" -v f="$frames" \
    'BEGIN { printf "%-13s %13.0f instructions, %9d frames: %6.1f per sample\n", n, i, f, i / f }'
}
measure chip chip_bench 'koru::bench::renderWorkload*' --workload-once
if [ -x "$build/bench/plugin_bench" ]; then
  for workload in "${workloads[@]}"; do
    function='*runOnce*'
    [ "$workload" = sixteen ] && function='*runSixteenOnce*'
    measure "$workload" plugin_bench "$function" --workload-once "$workload"
  done
fi
