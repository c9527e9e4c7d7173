#!/usr/bin/env bash
# Counts the instructions the emulator spends per output sample on the benchmark workload, with
# callgrind (repeatable on a busy machine, unlike timings). Only renderWorkload is counted.
# Usage: bench/instructions-per-sample.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" \
  --toggle-collect='koru::bench::renderWorkload*' \
  "$build/bench/chip_bench" --workload-once > "$out/stdout" 2> "$out/stderr"
frames=$(awk '/^frames/ {print $2}' "$out/stdout")
instructions=$(awk '/^summary:/ {print $2}' "$out/cg.out")
echo "frames:        $frames"
echo "instructions:  $instructions"
echo "per sample:    $(( instructions / frames ))"
