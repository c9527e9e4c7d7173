#!/usr/bin/env bash
# Builds KORU and renders the chip demo to chip-demo.wav (or the file given).
# Usage: scripts/run-demo.sh [OUT.wav]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-chip-demo.wav}
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_SANITIZE=OFF -DKORU_BUILD_TOOLS=ON \
  -DKORU_BUILD_TESTS=OFF -DKORU_BUILD_BENCH=OFF
build/opm-play examples/chip-demo.txt -o "$out"
