#!/usr/bin/env bash
# Instructions of one control tick (eight sounding voices, all 128 envelopes and both software
# LFOs in use) against the chip's rendering of the 441 samples the tick stands for, with
# callgrind. Usage: bench/tick-instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/$1.out" --toggle-collect="$2" \
    "$build/bench/driver_bench" --count-once > /dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out/$1.out"
}
tick=$(count tick '*runTicks*')
render=$(count render '*runRenders*')
echo "per tick:            $(( tick / 1000 )) instructions"
echo "per 441 samples:     $(( render / 1000 )) instructions"
echo "tick / render:       $(awk -v t="$tick" -v r="$render" 'BEGIN { printf "%.1f %%", 100 * t / r }')"
