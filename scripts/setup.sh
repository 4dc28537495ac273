#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and prepares the private Wine prefixes.
# Quick when everything is already there: it only checks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SETUPKIT_BUILD:-$top/build}

# The host build of the portable code (sanitizers, fuzzers) takes clang-14 with its run-time
# libraries and llvm-14 (symbolizer for readable reports, llvm-cov for coverage figures). zlib, for
# both builds, is the reference of the CRC-32 tests, fuzzer and benchmark only; SimpleIni the
# settings files benchmark's; python3 reads setupkit-info's JSON in its end-to-end tests; xvfb is the
# virtual display of the installers that show their pages (tests/nsis/display.sh).
packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 cmake wine wine32:i386 wine64 nsis googletest unicode-data procps
          clang-14 libclang-rt-14-dev llvm-14
          libz-mingw-w64-dev zlib1g-dev libsimpleini-dev python3 xvfb)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Two private prefixes inside the build tree, never the user's own ~/.wine: a 32-bit Windows
# (wineprefix) and a 64-bit one (wineprefix64), where 32-bit programs run under WOW64. A prefix's
# kind is fixed when it is created. Both are made at once.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
make_prefix() {
  local prefix=$1 arch=$2
  [ -f "$prefix/system.reg" ] && return 0
  echo "setup: creating the $arch Wine prefix $prefix"
  mkdir -p "$build"
  WINEPREFIX=$prefix WINEARCH=$arch wineboot -i </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver -w
}
make_prefix "$build/wineprefix" win32 &
make_prefix "$build/wineprefix64" win64 &
wait
for prefix in "$build/wineprefix" "$build/wineprefix64"; do
  [ -f "$prefix/system.reg" ] || { echo "setup: $prefix was not created" >&2; exit 1; }
done
