#!/usr/bin/env bash
# Builds KORU and renders the demo song with the demo bank to demo.wav (or the file given).
# Usage: scripts/run-demo.sh [OUT.wav]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-demo.wav}
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_SANITIZE=OFF -DKORU_BUILD_TOOLS=ON \
  -DKORU_BUILD_TESTS=OFF -DKORU_BUILD_BENCH=OFF
build/koru-render examples/demo.mid --bank examples/demo.opm -o "$out"
echo "The demo song is in $(readlink -f "$out")"
