#!/usr/bin/env bash
# Sets up, builds, and runs the benchmarks under Wine: one table of our figures against a reference's.
# SETUPKIT_BUILD names another build tree (optimised like the default one); the default is build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ -n "${SETUPKIT_BUILD:-}" ]; then
  build=$SETUPKIT_BUILD
  bash scripts/setup.sh
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target setupkit_bench
else
  build=$top/build
  bash scripts/build.sh
fi
. scripts/wine-env.sh
wine_start
trap wine_stop EXIT
"$build/wine-run" "$build/bench/setupkit_bench.exe" "$@"
