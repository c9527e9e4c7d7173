#!/usr/bin/env bash
# Makes the release packages into out/, named with the project's version (CMakeLists.txt):
# out/KORU-VERSION-windows.zip holds x64/ and x86/, each with KORU.dll (stripped of its debug
# sections) and the bank file KORU.fxb beside it, and README.txt, which says where they go.
# Nothing else goes in: no test host, no stand-in c86ctl.dll. The zip's listing is checked.
# Needs `scripts/install-deps.sh --windows` first.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(KORU VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
mkdir -p out

scripts/build-windows.sh
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
files=(README.txt)
for set in "x64 build-win64 x86_64" "x86 build-win32 i686"; do
  read -r folder dir arch <<< "$set"
  mkdir -p "$stage/$folder"
  "$arch-w64-mingw32-strip" --strip-debug -o "$stage/$folder/KORU.dll" "$dir/KORU.dll"
  if "$arch-w64-mingw32-objdump" -h "$stage/$folder/KORU.dll" | grep -q '\.debug'; then
    echo "$folder/KORU.dll still has debug sections" >&2
    exit 1
  fi
  cp "$dir/KORU.fxb" "$stage/$folder/KORU.fxb"
  files+=("$folder/KORU.dll" "$folder/KORU.fxb")
done
# Windows line ends, for any text editor there.
sed 's/$/\r/' > "$stage/README.txt" << TEXT
KORU $version for Windows: a YM2151 (OPM) FM synthesizer, a VST 2.4 instrument.

x64\\KORU.dll is for 64-bit hosts (nearly all of today's), x86\\KORU.dll for 32-bit hosts.
Copy the DLL for your host together with the KORU.fxb beside it (the bank of 128 tones the
plug-in loads at start) into a folder your host scans for VST 2.4 plug-ins, for example
C:\\Program Files\\VSTPlugins or C:\\Program Files\\Steinberg\\VSTPlugins, and let the host
scan again. Keep the two files together: without KORU.fxb every program plays the "init" tone.

To play through a real YM2151 module, put its c86ctl.dll beside KORU.dll.
TEXT
zip=out/KORU-$version-windows.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$OLDPWD/$zip" --format=zip "${files[@]}")

# The listing: exactly these files.
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
expected=$(printf '%s\n' "${files[@]}" | sort | tr '\n' ' ')
if [ "$listing" != "$expected" ]; then
  echo "$zip holds: $listing (want: $expected)" >&2
  exit 1
fi
echo "$zip: $listing"
