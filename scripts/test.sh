#!/usr/bin/env bash
# Sets up, builds, and runs every test through CTest: the 32-bit Windows build's under Wine in both
# prefixes (the 32-bit one and the 64-bit one, under WOW64), the 64-bit build's in the 64-bit
# prefix, then the host build's (unit tests under ASan and UBSan, each fuzzer over its seeds and
# regressions and then for SETUPKIT_FUZZ_SECONDS), after the layering check of src/
# (scripts/check-layers.sh). Arguments go to every CTest run. Exits non-zero on any failure, after
# running everything.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
status=0
bash scripts/check-layers.sh || status=1
bash scripts/build.sh
bash scripts/build-host.sh
. scripts/wine-env.sh
wine_start
trap wine_stop EXIT
# A failed test gets two more runs: under full parallel load, a few Wine processes in a thousand die
# at start-up or exit (a Unix SIGSEGV after the test has passed) whatever they run, and the run right
# after such a death sometimes meets the same load. A real fault fails all three runs.
for tree in build build/amd64; do
  ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" --repeat until-pass:3 "$@" || status=1
done
# CI fuzzes each fuzzer for 5 seconds after its seeds and regressions (15 by default), which keeps
# the whole suite within its time on a 2-core machine; scripts/fuzz.sh is for long runs.
if [ "${CI:-}" = "true" ]; then export SETUPKIT_FUZZ_SECONDS=${SETUPKIT_FUZZ_SECONDS:-5}; fi
ctest --test-dir build-host --output-on-failure -j "$(nproc)" "$@" || status=1
exit $status
