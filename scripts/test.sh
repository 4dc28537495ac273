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
# A failed test gets two more runs: under full parallel load, a few Wine processes in a thousand die
# at start-up or exit (a Unix SIGSEGV after the test has passed) whatever they run, and the run right
# after such a death sometimes meets the same load. A real fault fails all three runs.
ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:3 "$@"
# CI fuzzes each fuzzer for 5 seconds after its seeds and regressions (15 by default), which keeps
# the whole suite within its time on a 2-core machine; scripts/fuzz.sh is for long runs.
if [ "${CI:-}" = "true" ]; then export SETUPKIT_FUZZ_SECONDS=${SETUPKIT_FUZZ_SECONDS:-5}; fi
ctest --test-dir build-host --output-on-failure -j "$(nproc)" "$@"
