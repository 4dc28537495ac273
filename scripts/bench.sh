#!/usr/bin/env bash
# Sets up, builds, and runs the benchmarks under Wine: one table of our figures against a reference's
# for the 32-bit build (in the 32-bit prefix), then one for the 64-bit build (build/amd64, its
# amd64-unicode plug-in, in the 64-bit prefix). SETUPKIT_BUILD names another 32-bit build tree
# (optimised like the default one), whose table alone is printed; the default is build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
builds=()
if [ -n "${SETUPKIT_BUILD:-}" ]; then
  build=$SETUPKIT_BUILD
  bash scripts/setup.sh
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target setupkit_bench
else
  build=$top/build
  bash scripts/build.sh
  builds+=("$top/build/amd64")
fi
# The installers of the Installers rows, made by makensis from bench/installers for each target of a
# tree, into its bench/installers: the smallest one (plain-), the same with one setupkit call (one-)
# and the one that times the first calls (first-). Without makensis the rows are left out.
make_installers() {
  local tree=$1 plugins target; shift
  plugins=$(sed -n 's/^SETUPKIT_PLUGINS_DIR:[A-Z]*=//p' "$tree/CMakeCache.txt")
  mkdir -p "$tree/bench/installers"
  # makensis takes relative names from the script's folder.
  local out define
  out=$(cd "$tree/bench/installers" && pwd)
  for target in "$@"; do
    define="-DTARGET=$target -DPLUGINDIR=$plugins"
    makensis -V1 $define -DOUTFILE="$out/plain-$target.exe" bench/installers/size.nsi >/dev/null &&
      makensis -V1 $define -DCALL -DOUTFILE="$out/one-$target.exe" bench/installers/size.nsi >/dev/null &&
      makensis -V1 $define -DOUTFILE="$out/first-$target.exe" bench/installers/first_call.nsi >/dev/null ||
      echo "makensis could not make the $target installers: their rows are left out" >&2
  done
}
if command -v makensis >/dev/null; then
  make_installers "$build" x86-ansi x86-unicode
  for tree in "${builds[@]}"; do make_installers "$tree" amd64-unicode; done
else
  echo "makensis is missing: the Installers rows are left out" >&2
fi
. scripts/wine-env.sh
wine_start
trap wine_stop EXIT
status=0
for tree in "$build" "${builds[@]}"; do
  echo "== $tree/bench/setupkit_bench.exe"
  "$tree/wine-run" "$tree/bench/setupkit_bench.exe" "$@" || status=1
done
exit $status
