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
. scripts/wine-env.sh
wine_start
trap wine_stop EXIT
status=0
for tree in "$build" "${builds[@]}"; do
  echo "== $tree/bench/setupkit_bench.exe"
  "$tree/wine-run" "$tree/bench/setupkit_bench.exe" "$@" || status=1
done
exit $status
