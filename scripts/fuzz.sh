#!/usr/bin/env bash
# Fuzzes the tone text reader with libFuzzer (clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer) for a bounded time. Usage: scripts/fuzz.sh [SECONDS] (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I. \
  tests/fuzz/tone_text_fuzz.cpp files/tone_text.cpp files/file_open.cpp files/output_file.cpp \
  tone/tone_data.cpp -o "$out/tone_text_fuzz"
# Seeds: a real bank file and a few faulty lines.
build_seed() { printf '%b' "$1" > "$out/corpus/$2"; }
build_seed '//c\n@:5 Lead\nLFO:  1   2   3   4   5\nCH: 64   0   4   0   0 120   0\nM1: 31   0   0   4   0   0   0   1   0   0   0\n' bank
build_seed 'CH: 1 -2 3\n\tX\n@:\n' faults
"$out/tone_text_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$out/corpus" \
  2>&1 | tail -n 15
