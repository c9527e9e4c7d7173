#!/usr/bin/env bash
# Renders KORU's LV2 form in Ardour, headlessly: the twin of the VST render of the team's
# ardour-render tool, whose session script and note generator it uses (the same eight notes).
# Usage: scripts/ardour-render-lv2.sh [BUNDLE] OUT.wav [SECONDS]
#   BUNDLE defaults to build/KORU.lv2; ARDOUR_RENDER names the tool's folder (default
#   ../shared/tools/ardour-render beside the repository). Needs Debian's ardour package.
set -euo pipefail
if [ $# -ge 2 ] && [ -d "$1" ]; then bundle=$(readlink -f "$1"); shift; else
  bundle=$(readlink -f "$(dirname "$0")/../build/KORU.lv2"); fi
out=$(readlink -f "$1" 2>/dev/null || echo "$1"); secs=${2:-5}
tool=${ARDOUR_RENDER:-$(dirname "$0")/../../shared/tools/ardour-render}
tool=$(readlink -f "$tool")
for needed in build.lua notegen.lua; do
  [ -f "$tool/$needed" ] || { echo "no $needed in $tool: set ARDOUR_RENDER" >&2; exit 2; }
done
command -v ardour7-lua >/dev/null ||
  { echo "ardour7-lua not found: apt-get install -y --no-install-recommends ardour" >&2; exit 2; }

work=$(mktemp -d /tmp/ardour-render-lv2.XXXXXX)
export HOME=$work/home
mkdir -p "$HOME/.config/ardour7/scripts" "$work/lv2"
cp "$tool/notegen.lua" "$HOME/.config/ardour7/scripts/_test_notegen.lua"
cp -r "$bundle" "$work/lv2/"
export LV2_PATH=$work/lv2
session=$work/session
SESS=$session PLUGIN=urn:koru:KORU PTYPE=LV2 timeout 120 ardour7-lua "$tool/build.lua"
# The session's range: SECONDS from the start (Ardour 7 counts 282240000 ticks a second).
end=$(python3 -c "print(int(float('$secs') * 282240000))")
sed -i "s|<Locations/>|<Locations><Location id=\"999999\" name=\"session\" start=\"a0\" end=\"a$end\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\" section=\"0\"/></Locations>|" \
  "$session/s.ardour"
grep -q 'IsSessionRange' "$session/s.ardour" || { echo "unexpected session file" >&2; exit 1; }
timeout 120 ardour7-export -b float -o "$out" "$session" s
echo "wrote $out (work folder $work)"
