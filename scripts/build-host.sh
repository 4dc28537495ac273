#!/usr/bin/env bash
# Sets up what is missing, then configures and builds the host build of the portable code in
# build-host: its unit tests under ASan and UBSan, and the fuzzers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
preset=host
[ "${CI:-}" = "true" ] && preset=host-ci
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
