#!/usr/bin/env bash
# The Windows checks: builds both DLLs, checks what each exports and imports and its machine
# type, then runs the Windows test host with build-win64/KORU.dll under wine64 (in a throwaway
# Wine prefix, on a virtual X server for its windows). The editor it opens is compared with the
# Linux drawing of the same tone, made here by koru-editor-snapshot. The 32-bit DLL is built and
# inspected only: these machines cannot run 32-bit code.
# Needs `scripts/install-deps.sh --windows` first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/release.sh

scripts/build-windows.sh

# The bank file beside each DLL: the shipped bank, as this machine's koru-bank makes it.
reference=$(mktemp -d)
build-host/koru-bank convert banks/koru-gm.opm "$reference/KORU.fxb" > /dev/null
for dir in build-win32 build-win64; do
  if ! cmp -s "$dir/KORU.fxb" "$reference/KORU.fxb"; then
    echo "$dir/KORU.fxb is missing or is not the shipped bank" >&2
    exit 1
  fi
done
rm -rf "$reference"
echo "build-win32/KORU.fxb and build-win64/KORU.fxb: the shipped bank"

# Exactly the two entry points, and only Windows' own DLLs.
system_dlls="kernel32.dll user32.dll gdi32.dll gdiplus.dll ole32.dll comdlg32.dll shlwapi.dll msvcrt.dll"
for pair in "build-win32 i686 i386" "build-win64 x86_64 i386:x86-64"; do
  set -- $pair
  dir=$1 arch=$2 machine=$3
  dump=$("$arch-w64-mingw32-objdump" -p "$dir/KORU.dll")
  exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
    awk 'NF {print $NF}' | sort | tr '\n' ' ')
  if [ "$exports" != "VSTPluginMain main " ]; then
    echo "$dir/KORU.dll exports: $exports (want VSTPluginMain main)" >&2
    exit 1
  fi
  for dll in $(echo "$dump" | awk '/DLL Name:/ {print tolower($3)}'); do
    case " $system_dlls " in
      *" $dll "*) ;;
      *) echo "$dir/KORU.dll imports $dll, which is not a Windows system DLL" >&2; exit 1 ;;
    esac
  done
  if ! grep -q "architecture: $machine," <<< "$("$arch-w64-mingw32-objdump" -f "$dir/KORU.dll")"; then
    echo "$dir/KORU.dll is not built for $machine" >&2
    exit 1
  fi
  # The version resource carries the project's version (read back as resource text).
  resources=$("$arch-w64-mingw32-windres" -i "$dir/KORU.dll" -O rc)
  for value in "\"ProductName\", \"KORU\"" "\"ProductVersion\", \"$release_version\"" \
    "\"FileVersion\", \"$release_version\"" "\"CompanyName\", \"Ilo\""; do
    if ! grep -qF "VALUE $value" <<< "$resources"; then
      echo "$dir/KORU.dll has no version value $value" >&2
      exit 1
    fi
  done
  echo "$dir/KORU.dll: exports VSTPluginMain and main, imports only system DLLs, $machine," \
    "version $release_version"
done

# The Linux drawing of the "init" tone, for the comparison.
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ ! -x build/koru-editor-snapshot ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > build.configure.log 2>&1 ||
    { cat build.configure.log; exit 1; }
  cmake --build build --target koru-editor-snapshot
fi
: > "$work/init.opm"
build/koru-editor-snapshot "$work/reference.png" --bank "$work/init.opm"

# Wine's windows need an X server: a virtual one of our own.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wine64 keeps its launcher in its own library folder, not on PATH.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
# The test host and its stand-in c86ctl.dll live in test-host/, apart from the KORU.dll users copy;
# the DLL under test goes in beside them as the release zip holds it (scripts/release.sh).
strip_release_dll x86_64 build-win64/KORU.dll build-win64/test-host/KORU.dll
cp "$work/reference.png" build-win64/test-host/koru-reference.png
status=0
(cd build-win64/test-host && "$wine" koru-win-host.exe koru-reference.png koru-capture.png) ||
  status=$?
rm -f build-win64/test-host/koru-reference.png
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
exit $status
