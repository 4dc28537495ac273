#!/usr/bin/env bash
# Builds the products and writes the release archive build/dist/setupkit-<version>.zip: the tree
# that cmake --install lays out, in NSIS's own folder layout, to be unpacked over an NSIS folder.
# Entries carry the time of the commit (SOURCE_DATE_EPOCH when set) in a fixed order, and the
# products are linked without timestamps, so two builds of one commit give the same archive.
#   scripts/package.sh                  set up, build, package into build/dist
#   scripts/package.sh --build DIR      the same with the build tree DIR (configured if new)
#   scripts/package.sh --no-build       package what the build tree holds (the tests do)
# Prints the archive's path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build="$top/build" do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --no-build) do_build=0; shift ;;
    *) echo "usage: scripts/package.sh [--build DIR] [--no-build]" >&2; exit 2 ;;
  esac
done

if [ $do_build = 1 ]; then
  bash scripts/setup.sh
  preset=mingw-i686
  [ "${CI:-}" = "true" ] && preset=ci
  if [ "$build" = "$top/build" ]; then
    cmake --preset "$preset" >/dev/null
  else
    # Another tree: only the products are needed there.
    cmake --preset "$preset" -B "$build" -DSETUPKIT_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target setupkit_release -j "$(nproc)"
fi

version=$(sed -n 's/^#define SETUPKIT_VERSION "\(.*\)"$/\1/p' "$build/generated/setupkit_version.h")
[ -n "$version" ] || { echo "package: no version in $build/generated/setupkit_version.h" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git -C "$top" log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi

dist="$build/dist"
stage="$dist/setupkit-$version"
rm -rf "$stage"
mkdir -p "$dist"
cmake --install "$build" --prefix "$stage" >/dev/null
python3 tools/release_zip.py "$stage" "$dist/setupkit-$version.zip"
echo "$dist/setupkit-$version.zip"
