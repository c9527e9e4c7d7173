#!/usr/bin/env bash
# Draws the editor's pictures again: builds the artwork program on its own in a scratch folder
# and lets it rewrite the PNGs in editor/bitmaps/. Usage: scripts/make-bitmaps.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S editor/bitmaps -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch" --target koru-artwork -- -j2
"$scratch/koru-artwork" editor/bitmaps
echo "pictures written to editor/bitmaps/"
