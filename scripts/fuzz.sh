#!/usr/bin/env bash
# Fuzzes the tone text reader and the drum kit reader with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time, split between the two. Usage: scripts/fuzz.sh
# [SECONDS] (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
each=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))
cmake --preset fuzz > "$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
cmake --build --preset fuzz
mkdir -p "$out/corpus" "$out/kit-corpus"
# Seeds: a real bank file, a kit, and a few faulty lines.
build_seed() { printf '%b' "$1" > "$out/$2"; }
build_seed '//c\n@:5 Lead\nLFO:  1   2   3   4   5\nCH: 64   0   4   0   0 120   0\nM1: 31   0   0   4   0   0   0   1   0   0   0\n' corpus/bank
build_seed 'CH: 1 -2 3\n\tX\n@:\n' corpus/faults
cp banks/koru-gm-kit.opm "$out/kit-corpus/kit"
build_seed 'NOTE: 36 0 33 64 0 0 Kick\r\nNOTE: 36 1\n@:0 K\nCH: 64 0 4 0 0 120 0\n' kit-corpus/faults
for target in tone_text_fuzz:corpus drum_kit_fuzz:kit-corpus; do
  "$out/tests/fuzz/${target%%:*}" -max_total_time="$each" -max_len=16384 -print_final_stats=1 \
    "$out/${target##*:}" 2>&1 | tail -n 15
done
