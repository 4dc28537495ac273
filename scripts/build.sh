#!/usr/bin/env bash
# Sets up what is missing, then configures and builds both Windows builds: the 32-bit one in build/
# (the x86-ansi and x86-unicode plug-ins, the library, setupkit-info and the tests) and the 64-bit
# one in build/amd64 (the amd64-unicode plug-in, the library and the tests for x86-64). All
# plug-ins land in build/plugins/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
presets=(mingw-i686 mingw-x86_64)
[ "${CI:-}" = "true" ] && presets=(ci ci-x86_64)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
