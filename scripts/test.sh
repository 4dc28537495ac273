#!/usr/bin/env bash
# Sets up, builds, and runs every test through CTest; exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh
. scripts/wine-env.sh
wine_start
trap wine_stop EXIT
# A failed test gets one more run: under full parallel load, about one Wine process in several
# thousand dies at start-up or exit whatever it runs. A real fault fails both runs.
ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
