#!/usr/bin/env bash
# Sets up, builds, and runs every test through CTest: the Windows build's under Wine, then the host
# build's (unit tests under ASan and UBSan, each fuzzer over its seeds and regressions and then for
# SETUPKIT_FUZZ_SECONDS). Arguments go to both CTest runs. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh
bash scripts/build-host.sh
. scripts/wine-env.sh
wine_start
trap wine_stop EXIT
# A failed test gets one more run: under full parallel load, about one Wine process in several
# thousand dies at start-up or exit whatever it runs. A real fault fails both runs.
ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
ctest --test-dir build-host --output-on-failure -j "$(nproc)" "$@"
