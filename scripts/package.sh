#!/usr/bin/env bash
# Builds the products of both Windows trees (the 32-bit build/ and the 64-bit build/amd64, whose
# amd64-unicode plug-in lands beside the x86 ones) and writes the release archive
# build/dist/setupkit-<version>.zip: the tree that cmake --install of the 32-bit tree lays out, in
# NSIS's own folder layout, to be unpacked over an NSIS folder; and its SHA-256 checksum in
# sha256sum's format, build/dist/setupkit-<version>.zip.sha256.
# Entries carry the time of the commit (SOURCE_DATE_EPOCH when set) in a fixed order, and the
# products are linked without timestamps, so two builds of one commit give the same archive.
#   scripts/package.sh                  set up, build, package into build/dist
#   scripts/package.sh --build DIR      the same with the build trees DIR and DIR/amd64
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
  presets=(mingw-i686 mingw-x86_64)
  [ "${CI:-}" = "true" ] && presets=(ci ci-x86_64)
  if [ "$build" = "$top/build" ]; then
    cmake --preset "${presets[0]}" >/dev/null
    cmake --preset "${presets[1]}" >/dev/null
  else
    # Other trees: only the products are needed there.
    cmake --preset "${presets[0]}" -B "$build" -DSETUPKIT_TESTS=OFF >/dev/null
    cmake --preset "${presets[1]}" -B "$build/amd64" -DSETUPKIT_TESTS=OFF -DSETUPKIT_PLUGINS_DIR="$build/plugins" >/dev/null
  fi
  cmake --build "$build/amd64" --target setupkit_release -j "$(nproc)"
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
# The checksum beside it, as sha256sum writes it (the archive's name without a folder), so that
# "sha256sum -c setupkit-<version>.zip.sha256" checks a download in the folder it was saved to.
(cd "$dist" && sha256sum "setupkit-$version.zip" >"setupkit-$version.zip.sha256")
echo "$dist/setupkit-$version.zip"
