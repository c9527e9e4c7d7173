# Sourced by scripts/package.sh and scripts/test-windows.sh: what a release takes from the
# repository, in one place, so that the DLL the Windows checks run is byte for byte the one the
# release zip holds.

# The project's one version, from CMakeLists.txt.
release_version=$(sed -n 's/^project(KORU VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$release_version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }

# Dates in what a release ships (the Debian package's changelog, manual pages and file times, the
# time stamp in a stripped DLL's header) are the commit's, so one commit always makes the same.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# strip_release_dll ARCH IN OUT: the DLL as users get it, without its debug sections.
strip_release_dll() {
  "$1-w64-mingw32-strip" --strip-debug -o "$3" "$2"
}
