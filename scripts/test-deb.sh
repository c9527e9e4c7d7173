#!/usr/bin/env bash
# Installs the Debian package that scripts/package.sh made (out/koru_*.deb) on this machine, uses
# it as a user would, then removes it and checks that it left nothing behind. Run as root, after
# scripts/test.sh (its Release build in build/ is what the installed files are compared with).
#
# - /usr/bin/koru-render renders the demo song byte for byte as the tested build does, and the
#   General MIDI song without options, which needs it to find the installed bank; the same song
#   through the installed VST module (--plugin /usr/lib/vst/KORU.so) gives the same bytes.
# - The VST test suite drives /usr/lib/vst/KORU.so through the binary interface, the shipped bank
#   beside it among its checks.
# - lv2ls finds the plug-in in /usr/lib/lv2, whose description validates, and the LV2 test suite
#   runs on the installed bundle (beside the installed VST module, whose chunks it compares).
# - Every tool has its manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
debs=(out/koru_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "want one out/koru_*.deb" >&2; exit 1; }
deb=${debs[0]}
[ "$(id -u)" -eq 0 ] || { echo "test-deb: installing a package needs root" >&2; exit 1; }
[ -x build/koru-render ] || { echo "test-deb: run scripts/test.sh first (build/)" >&2; exit 1; }

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== installing $deb"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg -i "$deb"; then
  apt-get -f install -y -qq
fi
[ "$(dpkg-query -W -f='${Status}' koru)" = "install ok installed" ] ||
  { echo "koru is not installed" >&2; exit 1; }

same() {  # what, first file, second file
  if ! cmp -s "$2" "$3"; then
    echo "$1: $2 and $3 differ" >&2
    exit 1
  fi
  echo "$1: the same $(stat -c %s "$2") bytes"
}

echo "== koru-render"
/usr/bin/koru-render --version
/usr/bin/koru-render examples/demo.mid --bank examples/demo.opm -o "$work/demo.wav"
build/koru-render examples/demo.mid --bank examples/demo.opm -o "$work/demo-build.wav" > /dev/null
same "the demo song" "$work/demo.wav" "$work/demo-build.wav"
(cd "$work" && /usr/bin/koru-render "$OLDPWD/examples/gm-song.mid" -o gm.wav)
build/koru-render examples/gm-song.mid -o "$work/gm-build.wav" > /dev/null
same "the GM song with the installed bank" "$work/gm.wav" "$work/gm-build.wav"
/usr/bin/koru-render examples/gm-song.mid --plugin /usr/lib/vst/KORU.so -o "$work/gm-vst.wav"
same "the GM song through /usr/lib/vst/KORU.so" "$work/gm-vst.wav" "$work/gm-build.wav"

echo "== /usr/lib/vst/KORU.so through the VST test host"
KORU_MODULE=/usr/lib/vst/KORU.so build/tests/plugin/plugin_abi_tests --gtest_brief=1

echo "== LV2"
# Each listing is read whole before it is searched: grep -q stops at the first match, and the
# lister then dies of a broken pipe, which pipefail would count as a failure.
uri=urn:koru:KORU
listed=$(env -u LV2_PATH lv2ls)
grep -qx "$uri" <<< "$listed" || { echo "lv2ls does not list $uri" >&2; exit 1; }
echo "lv2ls lists $uri"
info=$(env -u LV2_PATH lv2info "$uri")
grep -q "Bundle: *file:///usr/lib/lv2/KORU.lv2/" <<< "$info" ||
  { echo "lv2info: $uri is not the bundle in /usr/lib/lv2" >&2; exit 1; }
tests/lv2/describe_test.sh /usr/lib/lv2/KORU.lv2
KORU_LV2_BUNDLE=/usr/lib/lv2/KORU.lv2 KORU_MODULE=/usr/lib/vst/KORU.so \
  build/tests/lv2/lv2_tests --gtest_brief=1

echo "== manual pages"
for tool in koru-render koru-bank opm-play koru-editor-snapshot; do
  page=/usr/share/man/man1/$tool.1.gz
  grep -q "^\.TH ${tool^^} \"1\" .*\"$tool [0-9.]*\"" <<< "$(zcat "$page")" ||
    { echo "$page: not the page of $tool" >&2; exit 1; }
  echo "$page"
done

echo "== removing"
dpkg --purge koru
left=0
for file in $files; do
  if [ -e "$file" ]; then
    echo "left behind: $file" >&2
    left=1
  fi
done
for folder in /usr/lib/lv2/KORU.lv2 /usr/share/doc/koru; do
  if [ -e "$folder" ]; then
    echo "left behind: $folder" >&2
    left=1
  fi
done
dpkg-query -W koru > /dev/null 2>&1 && { echo "dpkg still knows koru" >&2; left=1; }
[ $left -eq 0 ] || exit 1
echo "removed: none of its $(echo "$files" | wc -l) files is left"
