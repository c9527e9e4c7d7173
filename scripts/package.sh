#!/usr/bin/env bash
# Makes the release packages into out/, named with the project's version (CMakeLists.txt).
# Usage: scripts/package.sh [deb] [windows]   (both when none is named)
#
# out/koru_VERSION_ARCH.deb: KORU.so and its bank KORU.fxb in /usr/lib/vst, the LV2 bundle in
# /usr/lib/lv2/KORU.lv2, the four tools in /usr/bin with a manual page each (made by help2man from
# the tool's --help and --version), the README, the copyright and a changelog in
# /usr/share/doc/koru. Its dependencies come from the binaries (dpkg-shlibdeps); its listing is
# checked and lintian reads it.
#
# out/KORU-VERSION-windows.zip holds x64/ and x86/, each with KORU.dll (stripped of its debug
# sections) and the bank file KORU.fxb beside it, and README.txt, which says where they go.
# Nothing else goes in: no test host, no stand-in c86ctl.dll. The zip's listing is checked.
#
# Needs `scripts/install-deps.sh --package` first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/release.sh
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(deb windows)
for part in "${parts[@]}"; do
  case $part in
    deb | windows) ;;
    *) echo "usage: scripts/package.sh [deb] [windows]" >&2; exit 2 ;;
  esac
done
mkdir -p out
stages=()
trap 'rm -rf "${stages[@]}"' EXIT

# Fails unless the listing given on standard input is exactly the sorted lines of $1.
check_listing() {
  local package=$1 expected=$2 listing
  listing=$(sort)
  if [ "$listing" != "$expected" ]; then
    echo "$package does not hold what it should (< holds, > should):" >&2
    diff <(echo "$listing") <(echo "$expected") >&2 || true
    exit 1
  fi
  echo "$package:"
  echo "$listing" | sed 's/^/  /'
}

make_deb() {
  local arch stage deb build=build-deb
  arch=$(dpkg --print-architecture)
  deb=out/koru_${release_version}_$arch.deb
  # The packaged build is the tested Release build with Debian's hardening on top: fortified
  # libc calls, stack protector, read-only relocations bound at load.
  scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKORU_SANITIZE=OFF -DKORU_SANITIZE_THREAD=OFF -DKORU_BUILD_TESTS=OFF \
    -DKORU_BUILD_BENCH=OFF -DKORU_BUILD_TOOLS=ON \
    "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security" \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" \
    "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" \
    "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now"

  # The package's tree is laid out as a Debian source tree would hold it, debian/koru beside
  # debian/control, where dpkg-shlibdeps expects binaries.
  local tree
  tree=$(mktemp -d)
  stages+=("$tree")
  stage=$tree/debian/koru
  mkdir -p "$stage/DEBIAN"
  printf 'Source: koru\n\nPackage: koru\nArchitecture: any\n' > "$tree/debian/control"
  DESTDIR="$stage" cmake --install "$build" > /dev/null
  local root=$stage/usr tool
  # As Debian's own packages: no symbol tables, no comment sections; the dynamic symbols stay.
  for tool in "$root"/bin/*; do
    strip --remove-section=.comment --remove-section=.note "$tool"
  done
  find "$root/lib" -name '*.so' -exec \
    strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +

  # A manual page for each tool, from its --help and --version. koru-bank's page also carries
  # each command's own --help.
  mkdir -p "$root/share/man/man1"
  local extra
  extra=$(mktemp)
  stages+=("$extra")
  for tool in "$root"/bin/*; do
    local name summary include=()
    name=$(basename "$tool")
    summary=$("$tool" --help | head -n1 | sed 's/\.$//')
    if [ "$name" = koru-bank ]; then
      include=(--include="$extra")
      echo "[COMMANDS]" > "$extra"
      for command in convert check list; do
        printf '.SS %s\n.nf\n' "$command" >> "$extra"
        "$tool" "$command" --help | tail -n +2 | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" \
          -e "s|^Usage: [^ ]*|Usage: $name|" >> "$extra"
        printf '.fi\n' >> "$extra"
      done
    fi
    # Run through PATH, so that the usage lines name the tool as a user types it.
    PATH="$root/bin:$PATH" help2man --no-info --section=1 --name="$summary" \
      "${include[@]}" --output="$root/share/man/man1/$name.1" "$name"
    gzip -9n "$root/share/man/man1/$name.1"
  done

  local doc=$root/share/doc/koru
  mkdir -p "$doc"
  cp packaging/copyright "$doc/copyright"
  gzip -9nc README.md > "$doc/README.md.gz"
  local date maintainer
  date=$(date -R -u -d "@$SOURCE_DATE_EPOCH")
  # Who answers for the package: KORU_MAINTAINER, else the author of the commit it is made from.
  maintainer=${KORU_MAINTAINER:-$(git log -1 --format='%an <%ae>' 2>/dev/null || true)}
  [ -n "$maintainer" ] || { echo "no git history here: set KORU_MAINTAINER='Name <mail>'" >&2; exit 1; }
  gzip -9n > "$doc/changelog.gz" << TEXT
koru ($release_version) unstable; urgency=medium

  * KORU $release_version: the VST 2.4 and LV2 instrument, its tone bank and the tools.

 -- $maintainer  $date
TEXT

  # Debian's modes, whatever the umask: directories and programs 0755, everything else 0644
  # (shared objects too: they are loaded, not run).
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f -exec chmod 0644 {} +
  chmod 0755 "$root"/bin/*

  # The dependencies, from the libraries the binaries link.
  local depends
  depends=$(cd "$tree" && dpkg-shlibdeps -O debian/koru/usr/bin/* \
              $(find debian/koru/usr/lib -name '*.so') | sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

  (cd "$stage" && find usr -type f | sort | xargs md5sum) > "$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums"
  cat > "$stage/DEBIAN/control" << TEXT
Package: koru
Version: $release_version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Description: YM2151 (OPM) FM synthesizer plug-in, VST 2.4 and LV2
 KORU plays MIDI on an emulation of the Yamaha YM2151 (OPM) FM sound chip:
 128 tones, 8 voices and 16 MIDI channels, with software LFOs, modulation
 envelopes, a compressor and portamento, and an editor window for every tone
 field.
 .
 This package holds the VST 2.4 instrument (/usr/lib/vst/KORU.so, with the
 shipped tone bank KORU.fxb beside it), the same instrument as an LV2 bundle
 (/usr/lib/lv2/KORU.lv2), and the command-line tools: koru-render renders a
 MIDI file to WAV, koru-bank converts and checks tone banks, opm-play renders
 register scripts and koru-editor-snapshot draws the editor to PNG.
TEXT
  chmod 0644 "$stage/DEBIAN/control"

  rm -f "$deb"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" > /dev/null

  local expected
  expected=$(sort << TEXT
./usr/bin/koru-bank
./usr/bin/koru-editor-snapshot
./usr/bin/koru-render
./usr/bin/opm-play
./usr/lib/lv2/KORU.lv2/KORU.fxb
./usr/lib/lv2/KORU.lv2/KORU.ttl
./usr/lib/lv2/KORU.lv2/KORU_dsp.so
./usr/lib/lv2/KORU.lv2/KORU_ui.so
./usr/lib/lv2/KORU.lv2/manifest.ttl
./usr/lib/lv2/KORU.lv2/presets.ttl
./usr/lib/vst/KORU.fxb
./usr/lib/vst/KORU.so
./usr/share/doc/koru/README.md.gz
./usr/share/doc/koru/changelog.gz
./usr/share/doc/koru/copyright
./usr/share/man/man1/koru-bank.1.gz
./usr/share/man/man1/koru-editor-snapshot.1.gz
./usr/share/man/man1/koru-render.1.gz
./usr/share/man/man1/opm-play.1.gz
TEXT
)
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | check_listing "$deb" "$expected"
  dpkg-deb --field "$deb" Depends
  # Errors and warnings fail the package; what lintian only notes is printed.
  lintian --fail-on error,warning --display-info "$deb"
}

make_windows_zip() {
  scripts/build-windows.sh
  local stage
  stage=$(mktemp -d)
  stages+=("$stage")
  local files=(README.txt)
  for set in "x64 build-win64 x86_64" "x86 build-win32 i686"; do
    read -r folder dir arch <<< "$set"
    mkdir -p "$stage/$folder"
    strip_release_dll "$arch" "$dir/KORU.dll" "$stage/$folder/KORU.dll"
    if grep -q '\.debug' <<< "$("$arch-w64-mingw32-objdump" -h "$stage/$folder/KORU.dll")"; then
      echo "$folder/KORU.dll still has debug sections" >&2
      exit 1
    fi
    cp "$dir/KORU.fxb" "$stage/$folder/KORU.fxb"
    files+=("$folder/KORU.dll" "$folder/KORU.fxb")
  done
  # scripts/test-windows.sh runs the 64-bit DLL made the same way: say whether it ran this one.
  local tested=build-win64/test-host/KORU.dll
  if [ -f "$tested" ] && cmp -s "$tested" "$stage/x64/KORU.dll"; then
    echo "x64/KORU.dll is the DLL that scripts/test-windows.sh ran"
  else
    echo "x64/KORU.dll is not the DLL that scripts/test-windows.sh last ran: run it again" >&2
  fi
  # Windows line ends, for any text editor there.
  sed 's/$/\r/' > "$stage/README.txt" << TEXT
KORU $release_version for Windows: a YM2151 (OPM) FM synthesizer, a VST 2.4 instrument.

x64\\KORU.dll is for 64-bit hosts (nearly all of today's), x86\\KORU.dll for 32-bit hosts.
Copy the DLL for your host together with the KORU.fxb beside it (the bank of 128 tones the
plug-in loads at start) into a folder your host scans for VST 2.4 plug-ins, for example
C:\\Program Files\\VSTPlugins or C:\\Program Files\\Steinberg\\VSTPlugins, and let the host
scan again. Keep the two files together: without KORU.fxb every program plays the "init" tone.

To play through a real YM2151 module, put its c86ctl.dll beside KORU.dll.
TEXT
  local zip=out/KORU-$release_version-windows.zip
  rm -f "$zip"
  (cd "$stage" && cmake -E tar cf "$OLDPWD/$zip" --format=zip "${files[@]}")
  cmake -E tar tf "$zip" | check_listing "$zip" "$(printf '%s\n' "${files[@]}" | sort)"
}

for part in "${parts[@]}"; do
  case $part in
    deb) make_deb ;;
    windows) make_windows_zip ;;
  esac
done
