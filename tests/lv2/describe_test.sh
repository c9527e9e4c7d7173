#!/usr/bin/env bash
# The bundle's description against the LV2 schemas (sord_validate with the vocabulary bundles
# that lv2-dev installs), and as lilv reads it (lv2info lists the plug-in's ports).
# Usage: describe_test.sh BUNDLE_FOLDER
set -euo pipefail
bundle=$1
schemas=()
for vocabulary in /usr/lib/lv2/*.lv2; do
  # LV2's own vocabularies (schemas.lv2 among them), not plug-ins installed there.
  grep -q "lv2:Plugin\|lv2core#Plugin" "$vocabulary/manifest.ttl" 2>/dev/null && continue
  schemas+=("$vocabulary"/*.ttl)
done
# sord_validate fails when it finds errors: its report says which.
report=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || true
if ! grep -q "^Found 0 errors" <<< "$report"; then
  echo "$report" | grep -v "^Found" | head -40
  echo "$report" | tail -1
  exit 1
fi
echo "sord_validate: $(echo "$report" | tail -1)"

# lv2info, with the bundle alone on the path.
path=$(mktemp -d)
trap 'rm -rf "$path"' EXIT
ln -s "$(cd "$bundle" && pwd)" "$path/KORU.lv2"
info=$(LV2_PATH=$path lv2info urn:koru:KORU 2>&1)
expected_lines=("Symbol:      control" "Symbol:      notify" "Symbol:      out_left"
  "Symbol:      out_right" "http://lv2plug.in/ns/ext/state#interface" "Author:            Ilo")
# A build without the tools makes no bank, and so no presets.
[ -f "$bundle/presets.ttl" ] && expected_lines+=("001 Grand Piano")
for expected in "${expected_lines[@]}"; do
  if ! grep -qF "$expected" <<< "$info"; then
    echo "lv2info does not list: $expected" >&2
    echo "$info" | head -40 >&2
    exit 1
  fi
done
echo "lv2info: $(echo "$info" | grep -c "Port [0-9]*:") ports"
